/*
 * Tests drive a HistoryWindow directly through its accessors: open() loads a working list of
 * history lines, then each test reads the day tree, the details model, the status panels, the
 * charts, the actions and the emitted signals. Message boxes answer by themselves; a test chooses
 * a Yes with setNextAnswer, and the texts shown are collected for checking. The clipboard and the
 * save-file dialog are replaced through the window's static seams, so copies and CSV files land
 * where the test can read them. The two DISABLED tests build long made-up histories and only save
 * pictures when KESTRIN_SCREENSHOT_DIR is set.
 */
#include "gui/HistoryWindow.h"
#include "gui/HourOfDayChart.h"
#include "gui/IconLegendDialog.h"
#include "gui/MessageBox.h"
#include "gui/SpeedChart.h"

#include "GuiTestApp.h"
#include "../history/HistoryTestFiles.h"
#include "../testsupport/TestFiles.h"

#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using historytest::line;

namespace {

// Three days in the order they were measured; the first has three records.
const QStringList kThreeDays{
    line("2022/07/07 (木) 09:00:00", "10.050", "10485760"),
    line("2022/07/07 (木) 12:00:00", "1.200", "900"),
    line("2022/07/07 (木) 18:00:00", "0.000", "900", false),
    line("2022/07/08 (金) 09:00:00", "3.000", "5000000000"),
    line("2022/07/10 (日) 09:00:00", "5.000"),
};

class HistoryWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The QApplication must exist before any widget is made; guiApplication creates it once
        // and keeps it for the whole run.
        guiApplication();
        MessageBox::setAutomatic(true);
        MessageBox::shownMessages().clear();
        // Installed before the window is made and again in every SetUp, so each copy in a test
        // writes into this fixture's own clipboard field.
        HistoryWindow::setClipboardWriter([this](const QString& text) { clipboard = text; });
        window = std::make_unique<HistoryWindow>();
        // ModalWindowsAndTheVersionEntry expects exactly this size back after showCentredOn.
        window->resize(600, 400);
        window->show();
    }
    void TearDown() override
    {
        // The window goes first, while boxes still answer by themselves, so nothing raised during
        // its destruction can wait for a user.
        window.reset();
        MessageBox::setAutomatic(false);
    }

    // Replaces the working list; calling it again on the same window shows what the window keeps
    // between openings, such as the sort.
    void open(const QStringList& lines) { window->setWorkingList(lines); }
    // Top-level item 0 is the "all history" node; the days hang under it as children in measured
    // order.
    QTreeWidgetItem* root() const { return window->dayTree()->topLevelItem(0); }
    QStringList captions() const
    {
        QStringList result;
        // shownItems follows the current day filter and sort, so the captions come in the order
        // the list shows them.
        for (const HistoryListItem& item : window->shownItems())
            result << item.caption;
        return result;
    }
    QList<RecordIcon> icons() const
    {
        QList<RecordIcon> result;
        for (const HistoryListItem& item : window->shownItems())
            result << item.icon;
        return result;
    }
    // The index counts the root's children, so with kThreeDays 0 is 2022/07/07 and 2 is
    // 2022/07/10.
    void selectDay(int index) { window->dayTree()->setCurrentItem(root()->child(index)); }
    void clickHeader(int column)
    {
        QHeaderView* header = window->detailsView()->header();
        // Middle of the section in viewport coordinates, e.g. a section at 178 that is 197 wide
        // gives x = 178 + 98 = 276; a real click makes the header's own sort handling run.
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }
    QString lastMessage() const
    {
        // An empty string when no box was shown, so a comparison never reads from an empty list.
        return MessageBox::shownMessages().isEmpty() ? QString() : MessageBox::shownMessages().constLast();
    }

    std::unique_ptr<HistoryWindow> window;
    QString clipboard;
};

} // namespace

TEST_F(HistoryWindowTest, EmptyHistoryShowsTheRootAlone)
{
    // An empty list still yields the root node, with zero counts in both status panels.
    open({});
    ASSERT_EQ(window->dayTree()->topLevelItemCount(), 1);
    EXPECT_EQ(root()->text(0), "すべての履歴");
    EXPECT_EQ(root()->childCount(), 0);
    EXPECT_EQ(window->detailsView()->model()->rowCount(), 0);
    EXPECT_EQ(window->statusPanel(0)->text(), "すべての履歴件数:0件");
    EXPECT_EQ(window->statusPanel(1)->text(), "すべての履歴件数:0件");
}

TEST_F(HistoryWindowTest, DaysInOrderAndADaysRecords)
{
    open(kThreeDays);
    ASSERT_EQ(root()->childCount(), 3);
    EXPECT_EQ(root()->child(0)->text(0), "2022/07/07 (木)");
    EXPECT_EQ(root()->child(1)->text(0), "2022/07/08 (金)");
    EXPECT_EQ(root()->child(2)->text(0), "2022/07/10 (日)");
    EXPECT_TRUE(root()->isExpanded());
    // After opening, the root is current, so the details view lists all five records.
    EXPECT_EQ(window->dayTree()->currentItem(), root());
    EXPECT_EQ(window->detailsView()->model()->rowCount(), 5);

    selectDay(0);
    EXPECT_EQ(captions(), (QStringList{"2022/07/07 (木) 09:00:00", "2022/07/07 (木) 12:00:00", "2022/07/07 (木) 18:00:00"}));
    // Panel 0 keeps the total of the whole history while panel 1 counts the selected day.
    EXPECT_EQ(window->statusPanel(0)->text(), "すべての履歴件数:5件");
    EXPECT_EQ(window->statusPanel(1)->text(), "2022/07/07 (木)の履歴件数:3件");
    EXPECT_EQ(window->chart()->points().size(), 3);

    // Columns as designed: the widths at least (wider where a cell needs it), and size and speeds on the right.
    const QAbstractItemModel* model = window->detailsView()->model();
    // Design widths per column; EXPECT_GE because a column may grow wider to fit its cells.
    const int widths[] = {178, 197, 118, 118, 118, 98};
    for (int column = 0; column < 6; ++column)
        EXPECT_GE(window->detailsView()->columnWidth(column), widths[column]);
    EXPECT_EQ(model->headerData(4, Qt::Horizontal).toString(), "速度(Mbps)");
    EXPECT_EQ(model->index(0, 2).data().toString(), "10485760 byte");
    // The mask drops the vertical bits, so only the horizontal alignment is compared.
    EXPECT_EQ(model->index(0, 2).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    EXPECT_EQ(model->index(0, 5).data().toString(), "メモリ");
}

TEST_F(HistoryWindowTest, FastestIconFollowsTheShownRecords)
{
    // Two verified records tie at 9.000 and a faster one at 99.000 is unverified.
    open({line("2022/07/07 (木) 09:00:00", "9.000"), line("2022/07/07 (木) 10:00:00", "9.000"),
          line("2022/07/07 (木) 11:00:00", "99.000", "900", false),
          line("2022/07/08 (金) 11:00:00", "1.000", "900", false)});
    // The 99.000 record is not a candidate because it is unmeasurable; of the tied pair, only the
    // second shown gets the Fastest icon.
    EXPECT_EQ(icons(), (QList<RecordIcon>{RecordIcon::Normal, RecordIcon::Fastest, RecordIcon::NotMeasurable,
                                          RecordIcon::NotMeasurable}));
    selectDay(1);
    // A day whose only record is unmeasurable shows no Fastest icon at all.
    EXPECT_EQ(icons(), (QList<RecordIcon>{RecordIcon::NotMeasurable}));
    // The icon reaches the model as decoration, not only as a field of the listing.
    EXPECT_TRUE(window->detailsView()->model()->index(0, 0).data(Qt::DecorationRole).isValid());
}

TEST_F(HistoryWindowTest, HeaderClicksSortAscendingThenDescendingAndTheStateIsKept)
{
    open(kThreeDays);
    // Sizes sort as numbers: in text order "10485760" would come before "900".
    clickHeader(2);
    EXPECT_EQ(window->shownItems().at(0).size, "900 byte");
    EXPECT_EQ(window->shownItems().at(2).size, "10485760 byte");
    EXPECT_EQ(window->shownItems().at(4).size, "5000000000 byte");

    // The first click on a column sorts it Up; a second click on the same column turns it Down.
    clickHeader(4);
    EXPECT_EQ(window->sortState().order, SortOrder::Up);
    EXPECT_EQ(window->shownItems().at(1).mbps, "1.200 Mbps");
    EXPECT_EQ(window->shownItems().at(4).mbps, "10.050 Mbps");
    clickHeader(4);
    EXPECT_EQ(window->sortState().column, 4);
    EXPECT_EQ(window->sortState().order, SortOrder::Down);
    EXPECT_EQ(window->shownItems().at(0).mbps, "10.050 Mbps");
    // The header draws Qt's ascending order as the downward caret.
    const QHeaderView* header = window->detailsView()->header();
    EXPECT_EQ(header->sortIndicatorSection(), 4);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);

    // The next opening keeps the list's sort, arrow and all.
    open(kThreeDays);
    // Reopening keeps the column, the order, the header's indicator and the Details view.
    EXPECT_EQ(window->sortState().column, 4);
    EXPECT_EQ(window->shownItems().at(0).mbps, "10.050 Mbps");
    EXPECT_EQ(header->sortIndicatorSection(), 4);
    EXPECT_EQ(window->view(), HistoryWindow::View::Details);
}

TEST_F(HistoryWindowTest, PostingChecksTheSelection)
{
    open(kThreeDays);
    // Each refusal below raises a warning and emits nothing.
    QSignalSpy posted(window.get(), &HistoryWindow::postRequested);

    window->selectRows({2});  // the "?" record
    window->post();
    EXPECT_EQ(lastMessage(), "警告: 投稿出来ない測定結果です。");
    window->selectRows({0, 1});
    window->post();
    EXPECT_EQ(lastMessage(), "警告: 履歴一覧から１つ測定結果を選んでください。");
    window->selectRows({});
    window->post();
    // Even the empty selection raised a box, hence three messages and still no signal.
    EXPECT_EQ(MessageBox::shownMessages().size(), 3);
    EXPECT_EQ(posted.count(), 0);

    // Rows follow the shown order, here the order of kThreeDays, so row 3 is the 2022/07/08
    // record.
    window->selectRows({3});
    window->actions().listPost->trigger();
    ASSERT_EQ(posted.count(), 1);
    // The signal carries the record's history line exactly as it was opened.
    EXPECT_EQ(posted.at(0).at(0).toString(), kThreeDays.at(3));

    // On the tree the menu's Enter does nothing.
    window->dayTree()->setFocus();
    window->actions().post->trigger();
    EXPECT_EQ(posted.count(), 1);
    window->detailsView()->setFocus();
    window->actions().post->trigger();
    EXPECT_EQ(posted.count(), 2);
}

TEST_F(HistoryWindowTest, DeletingFromTheTree)
{
    open(kThreeDays);
    window->dayTree()->setFocus();
    // Without setNextAnswer the box answers No, so the list and the tree stay as they were.
    window->remove();  // root selected, answered No
    EXPECT_EQ(lastMessage(), "確認: 全測定履歴を削除します。よろしいですか？");
    EXPECT_EQ(window->workingList().lines(), kThreeDays);
    EXPECT_EQ(root()->childCount(), 3);

    selectDay(0);
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    window->remove();
    EXPECT_EQ(lastMessage(), "確認: 選択された 2022/07/07 (木) の測定履歴をすべて削除します。よろしいですか？");
    // All three records of the chosen day go, and the tree falls back to the root.
    EXPECT_EQ(window->workingList().lines(), kThreeDays.mid(3));
    EXPECT_EQ(root()->childCount(), 2);
    EXPECT_EQ(window->dayTree()->currentItem(), root());
    EXPECT_EQ(window->statusPanel(0)->text(), "すべての履歴件数:2件");
    // The working list counts as changed once its lines differ from what was opened.
    EXPECT_TRUE(window->workingList().isChanged());

    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    window->removeAll();
    EXPECT_TRUE(window->workingList().lines().isEmpty());
    // original() keeps the lines as opened; deleting changes only lines().
    EXPECT_EQ(window->workingList().original(), kThreeDays);
}

TEST_F(HistoryWindowTest, DeletingOneOfTwoRecordsOfTheSameSecondDeletesThatOne)
{
    // Two records with the same second: deleting must go by the chosen row, not by the time.
    const QStringList sameTime{line("2022/07/07 (木) 09:00:00", "5.000"),
                               line("2022/07/07 (木) 09:00:00", "0.000", "900", false)};
    for (int chosen = 0; chosen < 2; ++chosen) {
        // Each pass reopens the list, so both choices start from the two records.
        open(sameTime);
        window->detailsView()->setFocus();
        window->selectRows({chosen});
        MessageBox::setNextAnswer(MessageBox::Answer::Yes);
        window->remove();
        EXPECT_EQ(lastMessage(), "確認: 選択された測定履歴を削除します。よろしいですか？");
        // The record left is always the one not chosen.
        EXPECT_EQ(window->workingList().lines(), QStringList{sameTime.at(1 - chosen)}) << "chosen " << chosen;
    }
}

TEST_F(HistoryWindowTest, CopyingSelectedItemsDaysAndAll)
{
    open(kThreeDays);
    window->detailsView()->setFocus();
    window->selectRows({0, 3});
    window->copy();
    // Each copied line ends with CRLF, the last one included.
    EXPECT_EQ(clipboard, kThreeDays.at(0) + "\r\n" + kThreeDays.at(3) + "\r\n");

    clipboard = "untouched";
    window->selectRows({});
    window->copy();
    // With nothing selected the writer is not given new text, so the clipboard keeps what it held.
    EXPECT_EQ(clipboard, "untouched");

    window->dayTree()->setFocus();
    selectDay(1);
    window->copy();
    // With the tree focused, copy takes the selected day's records; 2022/07/08 has just one.
    EXPECT_EQ(clipboard, kThreeDays.at(3) + "\r\n");
    window->copyAll();
    // copyAll takes every record, whatever is selected.
    EXPECT_EQ(clipboard, kThreeDays.join("\r\n") + "\r\n");
}

TEST_F(HistoryWindowTest, ShortcutsReachTheCommands)
{
    open(kThreeDays);
    window->activateWindow();
    // Key shortcuts reach only the active window, so the test waits until it is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->detailsView()->setFocus();
    window->selectRows({1});
    QTest::keyClick(window->detailsView(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard, kThreeDays.at(1) + "\r\n");

    QSignalSpy posted(window.get(), &HistoryWindow::postRequested);
    // Row 1 is a measurable record, so Return posts it.
    QTest::keyClick(window->detailsView(), Qt::Key_Return);
    EXPECT_EQ(posted.count(), 1);

    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    QTest::keyClick(window->detailsView(), Qt::Key_Delete);
    // Delete removes the one selected record after the Yes, leaving four of five.
    EXPECT_EQ(window->workingList().lines().size(), 4);
}

TEST_F(HistoryWindowTest, EnablingFollowsTheFocusedControl)
{
    open(kThreeDays);
    const HistoryWindow::Actions& a = window->actions();
    window->detailsView()->setFocus();
    window->selectRows({});
    // Enabling is refreshed by an explicit call here after each change of selection or focus.
    window->updateEnabling();
    EXPECT_FALSE(a.post->isEnabled());
    EXPECT_FALSE(a.remove->isEnabled());
    EXPECT_FALSE(a.listCopy->isEnabled());

    window->selectRows({0, 1});
    window->updateEnabling();
    // Posting needs exactly one record, while remove and copy take any number above zero.
    EXPECT_FALSE(a.post->isEnabled());
    EXPECT_FALSE(a.listPost->isEnabled());
    EXPECT_TRUE(a.remove->isEnabled());
    EXPECT_TRUE(a.copy->isEnabled());

    window->selectRows({0});
    window->updateEnabling();
    EXPECT_TRUE(a.post->isEnabled());

    window->dayTree()->setFocus();
    window->updateEnabling();
    // With the tree focused, post is off and the tree's own remove and copy take over.
    EXPECT_FALSE(a.post->isEnabled());
    EXPECT_TRUE(a.treeRemove->isEnabled());
    EXPECT_TRUE(a.treeCopy->isEnabled());
}

TEST_F(HistoryWindowTest, ViewsAndTheChart)
{
    open(kThreeDays);
    window->actions().icons->trigger();
    EXPECT_EQ(window->view(), HistoryWindow::View::Icons);
    // Icons and List both use the icon view, switching only its view mode.
    EXPECT_EQ(window->iconView()->viewMode(), QListView::IconMode);
    EXPECT_TRUE(window->iconView()->isVisible());
    window->actions().list->trigger();
    EXPECT_EQ(window->iconView()->viewMode(), QListView::ListMode);
    // The views share one selection.
    window->selectRows({4});
    EXPECT_EQ(window->iconView()->selectionModel()->selectedRows().size(), 1);

    window->actions().chart->trigger();
    SpeedChart* chart = window->chart();
    EXPECT_TRUE(chart->isVisible());
    // With the root current the chart gets a point for each of the five records.
    ASSERT_EQ(chart->points().size(), 5);
    int fastest = -1;
    int unverified = 0;
    for (int i = 0; i < chart->points().size(); ++i) {
        // Keeps the last flagged index and counts the points not verified.
        fastest = chart->points().at(i).fastest ? i : fastest;
        unverified += chart->points().at(i).verified ? 0 : 1;
    }
    EXPECT_EQ(unverified, 1);
    ASSERT_GE(fastest, 0);
    // The fastest point is the verified 10.050 record; the unverified one is not in the running.
    EXPECT_DOUBLE_EQ(chart->points().at(fastest).mbps, 10.05);

    const QPointF at = chart->positionOf(fastest);
    // positionOf gives the point's spot in widget coordinates, so hovering there selects it.
    QTest::mouseMove(chart, at.toPoint());
    EXPECT_EQ(chart->hoveredPoint(), fastest);
    EXPECT_TRUE(chart->points().at(fastest).label.contains("2022/07/07 (木) 09:00:00"));
    // The corner at (2, 2) holds no point, so hovering there clears the hover to -1.
    QTest::mouseMove(chart, QPoint(2, 2));
    EXPECT_EQ(chart->hoveredPoint(), -1);
}

TEST_F(HistoryWindowTest, ByHourViewGroupsTheShownRecords)
{
    open(kThreeDays);
    window->actions().byHour->trigger();
    EXPECT_EQ(window->view(), HistoryWindow::View::HourOfDay);
    EXPECT_TRUE(window->actions().byHour->isChecked());
    HourOfDayChart* chart = window->hourOfDayChart();
    ASSERT_TRUE(chart->isVisible());
    // Whole history: 09時台 holds 10.05, 3 and 5; the "?" record at 18:00 has no figures.
    const auto& hours = chart->table().hours;
    EXPECT_EQ(hours[9].count, 3);
    // Median of 10.05, 3 and 5 is 5; hour 12 holds only 1.2, the lowest median.
    EXPECT_DOUBLE_EQ(hours[9].median, 5.0);
    EXPECT_EQ(hours[18].count, 0);
    EXPECT_EQ(hours[18].unverified, 1);
    EXPECT_EQ(chart->table().slowestHour, 12);

    // A day selected: that day's records only, and the view stays.
    selectDay(1);
    EXPECT_EQ(window->view(), HistoryWindow::View::HourOfDay);
    // Day 1 holds the single 3.000 record at 09:00, so it sets the median and the slowest hour.
    EXPECT_EQ(chart->table().verified, 1);
    EXPECT_DOUBLE_EQ(chart->table().hours[9].median, 3.0);
    EXPECT_EQ(chart->table().slowestHour, 9);

    selectDay(0);
    QTest::mouseMove(chart, chart->positionOf(9).toPoint());
    EXPECT_EQ(chart->hoveredHour(), 9);
    // Day 0's 09:00 hour holds only the 10.050 record, so median, lowest and highest agree.
    EXPECT_EQ(chart->description(9), "9時台\n中央値 10.050 Mbps\n最低 10.050 Mbps\n最高 10.050 Mbps\n件数 1件");
    // An hour with only unmeasurable records reports a count of zero and names how many it left
    // out.
    EXPECT_EQ(chart->description(18), "18時台\n件数 0件（測定不能1件は除外）");
    QTest::mouseMove(chart, QPoint(2, 2));
    EXPECT_EQ(chart->hoveredHour(), -1);
}

TEST_F(HistoryWindowTest, CsvOfTheShownRecordsThroughTheFileSeam)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath("history.csv");
    QString askedCaption;
    // The provider stands in for the file dialog: it records the caption and returns a fixed path.
    HistoryWindow::setSaveFileNameProvider([&](QWidget*, const QString& caption, const QString&) {
        askedCaption = caption;
        return path;
    });
    open(kThreeDays);
    selectDay(1);
    window->actions().saveCsv->trigger();
    EXPECT_EQ(askedCaption, "CSVで保存");
    const QByteArray csv = testfiles::readAll(path);
    // The file starts with the UTF-8 byte order mark and a header line ending in CRLF.
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF" "date,host,bytes,Kbps,Mbps,verified,receive mode\r\n"));
    // Only the selected day is written, so the last line is the 2022/07/08 record.
    EXPECT_TRUE(csv.endsWith(QStringLiteral("2022/07/08 (金) 09:00:00,speed.example.jp,5000000000,1000.000,3.000,1,0\r\n").toUtf8()));

    // A file that cannot be written is reported with its cause.
    HistoryWindow::setSaveFileNameProvider(
        [&](QWidget*, const QString&, const QString&) { return QDir(dir.path()).filePath("missing/x.csv"); });
    window->saveCsv();
    EXPECT_EQ(lastMessage(), "エラー: CSVファイルを保存できませんでした。");
    // The details of the error box name the file that failed.
    EXPECT_TRUE(MessageBox::shownDetails().last().contains("x.csv")) << MessageBox::shownDetails().last().toStdString();
    // An empty name acts as a cancelled dialog: nothing is written and no box is shown.
    HistoryWindow::setSaveFileNameProvider([](QWidget*, const QString&, const QString&) { return QString(); });
    MessageBox::shownMessages().clear();
    window->saveCsv();
    EXPECT_TRUE(MessageBox::shownMessages().isEmpty());
}

TEST_F(HistoryWindowTest, ModalWindowsAndTheVersionEntry)
{
    QWidget owner;
    owner.setGeometry(100, 100, 900, 700);
    owner.show();
    open(kThreeDays);
    window->hide();
    QRect shown;
    bool modal = false;
    // Queued before showCentredOn, this runs inside its modal loop; accept() ends that loop so the
    // call returns.
    QTimer::singleShot(0, window.get(), [&] {
        shown = window->frameGeometry();
        modal = window->isModal();
        window->accept();
    });
    window->showCentredOn(&owner);
    EXPECT_TRUE(modal);
    EXPECT_EQ(window->size(), QSize(600, 400));
    // The centres may differ by a few pixels of frame and rounding, hence the tolerance of 6.
    EXPECT_LE((shown.center() - owner.frameGeometry().center()).manhattanLength(), 6);

    QStringList legendTexts;
    bool iconsShown = false;
    // Runs while the legend dialog is modal, reads its labels, then closes it with its own button.
    QTimer::singleShot(0, window.get(), [&] {
        for (QLabel* label : window->iconLegend()->textLabels())
            legendTexts << label->text();
        // The second icon label sits beside the fastest icon's text.
        iconsShown = !window->iconLegend()->iconLabels().at(1)->pixmap().isNull();
        window->iconLegend()->closeButton()->click();
    });
    window->actions().iconLegend->trigger();
    EXPECT_EQ(window->iconLegend()->windowTitle(), "アイコンの説明");
    EXPECT_EQ(legendTexts, (QStringList{"通常のアイコン", "最速のアイコン", "測定不能のアイコン(投稿不可)"}));
    EXPECT_TRUE(iconsShown);

    // The window only asks for the version information; the signal is all it does.
    QSignalSpy version(window.get(), &HistoryWindow::versionInfoRequested);
    window->actions().versionInfo->trigger();
    EXPECT_EQ(version.count(), 1);
}

TEST_F(HistoryWindowTest, ColumnsHoldTheirWidestCellsWholeUpTo100Gbits)
{
    // Up to 12,500,000,000 Byte/s (100 Gbit/s) and a host name longer than the design width.
    open({
        line("2022/07/10 (日) 08:12:34", "5.000"),
        QStringLiteral("2022/07/10 (日) 08:12:59,speed.example.jp,10485760,byte,9765625.000,Kbps,9536.743,Mbps,0"),
        QStringLiteral("2022/07/11 (月) 23:59:59,speed.example.jp,12500000000,byte,97656250.000,Kbps,95367.432,Mbps,0"),
        QStringLiteral("?2022/07/12 (火) 00:00:00,downloads.very-long-mirror-name.example.co.jp:8443,28000000,byte,"
                       "97656250.000,Kbps,95367.432,Mbps"),
    });
    QTreeView* view = window->detailsView();
    QAbstractItemModel* model = view->model();
    ASSERT_EQ(model->rowCount(), 4);
    const QFontMetrics metrics(view->font());
    // Cells with an icon give up this much width to it.
    const int iconSize = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
    // The margin the style leaves on each side of item text.
    const int textMargin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    for (int column = 0; column < model->columnCount(); ++column) {
        SCOPED_TRACE(column);
        EXPECT_GE(view->columnWidth(column), HistoryListing::kColumnWidths[column]) << "the design width is the least";
        EXPECT_EQ(view->header()->sectionResizeMode(column), QHeaderView::Interactive);
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex cell = model->index(row, column);
            QStyleOptionViewItem option;
            option.initFrom(view->viewport());
            option.font = view->font();
            option.rect = view->visualRect(cell);
            option.text = cell.data().toString();
            option.features = QStyleOptionViewItem::HasDisplay;
            // Only cells with an icon reserve decoration space, which narrows their text
            // rectangle.
            if (!cell.data(Qt::DecorationRole).isNull()) {
                option.features |= QStyleOptionViewItem::HasDecoration;
                option.decorationSize = QSize(iconSize, iconSize);
            }
            // The style draws the text inside this rectangle less a margin on each side, and elides what does
            // not fit.
            const QRect textRect = view->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, view);
            // Fitting within the rectangle less both margins means the style draws the text
            // without eliding it.
            EXPECT_LE(metrics.horizontalAdvance(option.text), textRect.width() - 2 * textMargin) << option.text.toStdString();
        }
    }
}

// Pictures for the README: KESTRIN_SCREENSHOT_DIR=docs LANG=ja_JP.UTF-8 build/tests/test_gui
// --gtest_filter='HistoryWindowTest.DISABLED_Pictures' --gtest_also_run_disabled_tests
TEST_F(HistoryWindowTest, DISABLED_Pictures)
{
    QStringList lines;
    const QDate first(2022, 7, 4);
    const QLocale locale;
    // Sixty records, six a day over ten days from 2022/07/04, at 08, 10, … 18 o'clock; e.g. n = 7
    // gives 2022/07/05 10:49:31.
    for (int n = 0; n < 60; ++n) {
        const QDate day = first.addDays(n / 6);
        const QString when = day.toString("yyyy/MM/dd") + " (" + locale.dayName(day.dayOfWeek(), QLocale::ShortFormat) +
                             ") " + QTime(8 + (n % 6) * 2, (n * 7) % 60, (n * 13) % 60).toString("HH:mm:ss");
        // Record 41 alone gets no speed; the others swing around 40 Mbps.
        const double mbps = n == 41 ? 0 : 40 + 30 * std::sin(n / 3.0) + (n % 5) * 4.5;
        // Every third record uses the 28000000-byte size; Kbps is always the Mbps figure times
        // 1024.
        lines << when + ",speed.example.jp," + QString::number(n % 3 == 0 ? 28000000 : 10485760) +
                     ",byte," + QString::number(mbps * 1024, 'f', 3) + ",Kbps," + QString::number(mbps, 'f', 3) +
                     ",Mbps,0";
        if (n == 41)
            lines.last() = "?" + lines.last().left(lines.last().lastIndexOf(','));
    }
    open(lines);
    window->setWindowState(Qt::WindowNoState);
    window->resize(600, 400);
    // Day 6 is 2022/07/10, the day holding records 36 to 41 and so the unmeasurable one.
    selectDay(6);
    clickHeader(0);
    window->detailsView()->setFocus();
    window->selectRows({1});
    QTest::qWait(50);
    keepPicture(*window, "history");
    keepDarkPicture(*window, "history-dark");

    window->dayTree()->setCurrentItem(root());
    window->actions().chart->trigger();
    window->resize(720, 420);
    QTest::qWait(50);
    int fastest = 0;
    for (int i = 0; i < window->chart()->points().size(); ++i)
        fastest = window->chart()->points().at(i).fastest ? i : fastest;
    // Hovers the point four away from the fastest, counting back when the fastest index is above
    // 5.
    window->chart()->setHoveredPoint(fastest > 5 ? fastest - 4 : fastest + 4);
    keepPicture(*window, "history-chart");
}

// Each column's header sorts by the column's kind: dates as dates, size and speeds as numbers,
// host and measurement type as text. In text order every numeric column here would come out differently.
TEST_F(HistoryWindowTest, EveryColumnSortsByItsKind)
{
    open({
        QStringLiteral("2023/01/02 (月) 09:00:00,B.example,900,byte,9900.000,Kbps,9.900,Mbps,1"),
        QStringLiteral("2022/12/31 (土) 23:00:00,a.example,10485760,byte,10050.000,Kbps,10.050,Mbps,0"),
        QStringLiteral("2022/07/07 (木) 12:00:00,c.example,5000000000,byte,800.000,Kbps,0.781,Mbps,1"),
        QStringLiteral("2022/12/31 (土) 08:00:00,d.example,2000,byte,123456.000,Kbps,1.200,Mbps,0"),
    });
    // Each column's expected texts in ascending order; descending must be the same list reversed.
    const std::pair<int, QStringList> ascending[] = {
        {0,
         {"2022/07/07 (木) 12:00:00", "2022/12/31 (土) 08:00:00", "2022/12/31 (土) 23:00:00",
          "2023/01/02 (月) 09:00:00"}},
        {1, {"a.example", "B.example", "c.example", "d.example"}},
        {2, {"900 byte", "2000 byte", "10485760 byte", "5000000000 byte"}},
        {3, {"800.000 Kbps", "9900.000 Kbps", "10050.000 Kbps", "123456.000 Kbps"}},
        {4, {"0.781 Mbps", "1.200 Mbps", "9.900 Mbps", "10.050 Mbps"}},
        {5, {"ハードディスク", "ハードディスク", "メモリ", "メモリ"}},
    };
    const QAbstractItemModel* model = window->detailsView()->model();
    const auto shown = [model](int column) {
        QStringList texts;
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->index(row, column).data().toString();
        // One joined string makes a failing sort readable in the message.
        return texts.join(QStringLiteral(" | ")).toStdString();
    };
    for (const auto& [column, texts] : ascending) {
        // Every column is new to the sort when first clicked, so the first click always sorts
        // ascending.
        clickHeader(column);
        EXPECT_EQ(shown(column), texts.join(QStringLiteral(" | ")).toStdString()) << "column " << column << " ascending";
        clickHeader(column);
        EXPECT_EQ(shown(column), QStringList(texts.crbegin(), texts.crend()).join(QStringLiteral(" | ")).toStdString())
            << "column " << column << " descending";
    }
}

// KESTRIN_SCREENSHOT_DIR=docs LANG=ja_JP.UTF-8 build/tests/test_gui
// --gtest_filter='HistoryWindowTest.DISABLED_HourOfDayPictures' --gtest_also_run_disabled_tests
TEST_F(HistoryWindowTest, DISABLED_HourOfDayPictures)
{
    // Two weeks measured every half hour on a line that slows down from 20:00 to midnight.
    QStringList lines;
    const QDateTime first(QDate(2022, 7, 4), QTime(0, 0));
    const QLocale locale;
    // Fourteen days of 48 half hours: 672 records.
    for (int n = 0; n < 14 * 48; ++n) {
        // The jitter of (n * 37) % 240 stays under four minutes, so every record stays in its half
        // hour.
        const QDateTime when = first.addSecs(n * 1800 + (n * 37) % 240);
        const int hour = when.time().hour();
        // The dip grows from 20:00 to 23:00, e.g. 55 − 3 × 8 = 31 at 20:00 and 55 at 23:00, and is
        // 30 in the hour after midnight.
        const double evening = hour >= 20 ? 55.0 - (23 - hour) * 8 : hour < 1 ? 30.0 : 0.0;
        // Speeds never fall below 3 Mbps.
        const double mbps = std::max(3.0, 88 - evening + 12 * std::sin(n * 1.7) + (n % 7) * 2.0);
        lines << when.toString("yyyy/MM/dd") + " (" + locale.dayName(when.date().dayOfWeek(), QLocale::ShortFormat) +
                     ") " + when.toString("HH:mm:ss") + ",speed.example.jp,28000000,byte," +
                     QString::number(mbps * 1024, 'f', 3) + ",Kbps," + QString::number(mbps, 'f', 3) + ",Mbps,0";
        // Records 44, 141, 238 and so on, every 97th, are made unmeasurable.
        if (n % 97 == 44)
            lines.last() = "?" + lines.last().left(lines.last().lastIndexOf(','));
    }
    open(lines);
    window->setWindowState(Qt::WindowNoState);
    window->dayTree()->setCurrentItem(root());
    window->actions().byHour->trigger();
    window->resize(720, 420);
    QTest::qWait(50);
    // Hour 4 is hovered so the picture shows that hour's description.
    window->hourOfDayChart()->setHoveredHour(4);
    keepPicture(*window, "history-by-hour");
    keepDarkPicture(*window, "history-by-hour-dark");
}
