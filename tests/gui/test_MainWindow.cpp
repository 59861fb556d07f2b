#include "gui/MessageBox.h"
#include "gui/OptionsDialog.h"
#include "gui/MainWindow.h"
#include "gui/TimerDialog.h"
#include "measure/MeasureMessages.h"

#include "GuiTestApp.h"
#include "../testsupport/EventLoop.h"
#include "../testsupport/LocalServer.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {


// Set KESTRIN_SCREENSHOT_DIR to keep pictures of the window at the interesting moments.
void keepPicture(QWidget& window, const char* name)
{
    const QByteArray dir = qgetenv("KESTRIN_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        window.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name) + ".png"));
}

class MainWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        guiApplication();
        server = std::make_unique<LocalServer>();
        ASSERT_TRUE(server->start()) << server->errorText().toStdString();
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override
    {
        MessageBox::setAutomatic(true);
        MessageBox::shownMessages().clear();
        window = std::make_unique<MainWindow>(store);
        window->run().options().http.caFile = server->caFile();
        window->show();
        QObject::connect(&window->run(), &MeasurementRun::runEnded, [this] { ended = true; });
    }

    void pressEnterIn(const QString& url)
    {
        window->edit1->setCurrentText(url);
        window->edit1->setFocus();
        QTest::keyClick(window->edit1->lineEdit(), Qt::Key_Return);
    }

    bool waitForEnd() { return processEventsUntil([this] { return ended; }, 60000); }

    static std::unique_ptr<LocalServer> server;
    MemoryMeasurementStore store;
    std::unique_ptr<MainWindow> window;
    bool ended = false;
};
std::unique_ptr<LocalServer> MainWindowTest::server;

TEST_F(MainWindowTest, EnterAsksFirstAndNoDoesNothing)
{
    MessageBox::setNextAnswer(MessageBox::Answer::No);
    pressEnterIn(server->httpUrl("/ksts/nnn28.jpg"));
    EXPECT_EQ(MessageBox::shownMessages(), QStringList{"確認: 測定を開始します。よろしいですか？"});
    EXPECT_FALSE(window->run().busy());
    EXPECT_EQ(window->ListBox1->count(), 0);
    EXPECT_TRUE(window->lblSize->text().isEmpty());
}

TEST_F(MainWindowTest, MeasurementFillsTheResultGroupsAndTheHistory)
{
    keepPicture(*window, "main-idle");
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    window->run().options().speedInProgress = true;
    pressEnterIn(server->httpUrl("/ksts/rate=80000000/nnn28.jpg"));  // about 2.8 s
    ASSERT_TRUE(processEventsUntil([this] { return window->run().AThead2 && window->run().AThead2->FPosition() > 8'000'000; }));
    EXPECT_TRUE(window->grpboxProg->isVisible());
    EXPECT_FALSE(window->Button3->isEnabled());
    EXPECT_FALSE(window->Panel1->isEnabled());
    EXPECT_FALSE(window->ToolBar1->isEnabled());
    QTest::qWait(100);
    EXPECT_TRUE(window->lblFileSize->text().endsWith("Mbps)")) << window->lblFileSize->text().toStdString();
    keepPicture(*window, "main-measuring");

    ASSERT_TRUE(waitForEnd());
    keepPicture(*window, "main-result");
    EXPECT_EQ(window->lblSize->text(), "28000000 バイト");
    EXPECT_TRUE(window->lblMbps->text().endsWith(" Mbps"));
    EXPECT_FALSE(window->lblBestMbps->text().isEmpty());
    EXPECT_FALSE(window->grpboxProg->isVisible());
    EXPECT_TRUE(window->Button3->isEnabled());
    EXPECT_TRUE(window->ToolBar1->isEnabled());
    ASSERT_EQ(window->ListBox1->count(), 1);
    EXPECT_TRUE(window->ListBox1->item(0)->text().endsWith(",28000000,byte," + window->ListBox1->item(0)->text().section(',', 4)));
    EXPECT_EQ(MessageBox::shownMessages().size(), 1) << "only the question";
}

TEST_F(MainWindowTest, CloseIsRefusedWhileTransferring)
{
    window->run().iStopBtn = 1;
    bool closingSaved = false;
    window->onClosing = [&] { closingSaved = true; };
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    pressEnterIn(server->httpUrl("/ksts/rate=8000000/size/20000000.jpg"));
    ASSERT_TRUE(processEventsUntil([this] { return window->run().AThead2 && window->run().AThead2->FPosition() > 0; }));
    EXPECT_TRUE(window->btnStop->isVisible());
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(closingSaved);

    window->btnStop->click();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(MessageBox::shownMessages().last(), "エラー: 測定に失敗しました。");
    EXPECT_EQ(MessageBox::shownMessages().count("エラー: 測定に失敗しました。"), 1);
    EXPECT_TRUE(window->Button3->isVisible());
    EXPECT_EQ(window->ListBox1->count(), 0);
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(closingSaved);
}

TEST_F(MainWindowTest, MenusInOrder)
{
    QStringList captions;
    for (QAction* action : window->ToolBar1->actions()) {
        auto* button = qobject_cast<QToolButton*>(window->ToolBar1->widgetForAction(action));
        ASSERT_TRUE(button);
        captions << button->text();
    }
    EXPECT_EQ(captions, (QStringList{"ファイル(&F)", "編集(&E)", "測定先(&S)", "ツール(&T)", "オプション(&O)", "ヘルプ(&H)"}));
    QStringList file;
    for (QAction* a : window->menuFile->actions())
        file << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(file, (QStringList{"測定開始", "タイマー測定", "-", "終了(&X)"}));
    window->setFixedTargets({"Suite  28MB", "A&B"}, {server->httpUrl("/ksts/nnn28.jpg"), "http://x/a.jpg"});
    QStringList targets;
    for (QAction* a : window->menuTargets->actions())
        targets << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(targets, (QStringList{"測定先URL登録", "測定先URL削除", "-", "個人登録 測定先URL", "-", "Suite  28MB", "A&&B"}));
}

TEST_F(MainWindowTest, HistoryButtons)
{
    store.historyLines() = {"2022/07/07 (木) 14:05:09,h,1,byte,1.000,Kbps,0.001,Mbps,0",
                            "?2022/07/08 (金) 10:00:00,h,1,byte,2.000,Kbps,0.002,Mbps",
                            "2022/07/09 (土) 09:00:00,h,1,byte,3.000,Kbps,0.003,Mbps,0"};
    window->run().best().sLASTDATETIME = "2022/07/09 (土) 09:00:00";
    window->refreshHistoryList();

    window->ListBox1->setCurrentRow(0, QItemSelectionModel::Select);
    window->ListBox1->setCurrentRow(2, QItemSelectionModel::Select);
    window->Button10->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), store.historyLines().at(0) + "\r\n" + store.historyLines().at(2) + "\r\n");

    MessageBox::setNextAnswer(MessageBox::Answer::No);
    window->Button6->click();
    EXPECT_EQ(window->ListBox1->count(), 3) << "No keeps the lines";
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    window->Button6->click();
    EXPECT_EQ(MessageBox::shownMessages().last(), "確認: 選択された測定履歴を削除します。よろしいですか？");
    ASSERT_EQ(window->ListBox1->count(), 1);
    EXPECT_TRUE(window->ListBox1->item(0)->text().startsWith('?'));
    EXPECT_EQ(window->run().best().intListindex, PersonalBest::kNoLine) << "the best line went with the selection";

    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    window->Button7->click();
    EXPECT_EQ(window->ListBox1->count(), 0);
    window->Button9->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
}

TEST_F(MainWindowTest, PersonalUrlCommandsShowTheirWarnings)
{
    QStringList registered;
    window->registerPersonalUrl = [&](const QString& text, QStringList* urls) {
        if (text.trimmed().isEmpty())
            return QString("測定URLに何も入力されていません。");
        registered << text;
        *urls = registered;
        return QString();
    };
    window->edit1->setCurrentText(" ");
    window->Button2Click();
    EXPECT_EQ(MessageBox::shownMessages().last(), "警告: 測定URLに何も入力されていません。");
    window->edit1->setCurrentText("http://a/b&c.jpg");
    window->Button2Click();
    ASSERT_EQ(window->menuPersonalUrls->actions().size(), 1);
    window->edit1->setCurrentText("");
    window->menuPersonalUrls->actions().first()->trigger();
    EXPECT_EQ(window->edit1->currentText(), "http://a/bc.jpg") << "a chosen personal URL loses its '&'";
}

TEST_F(MainWindowTest, PostTakesExactlyOneVerifiedLine)
{
    store.historyLines() = {"2022/07/07 (木) 14:05:09,h,1,byte,1.000,Kbps,0.001,Mbps,0",
                            " ?2022/07/08 (金) 10:00:00,h,1,byte,2.000,Kbps,0.002,Mbps"};
    window->refreshHistoryList();
    QString posted;
    window->onPost = [&](const QString& line) { posted = line; };

    window->Button8->click();
    EXPECT_EQ(MessageBox::shownMessages().last(), "警告: 履歴一覧から１つ測定結果を選んでください。");
    window->ListBox1->setCurrentRow(0, QItemSelectionModel::Select);
    window->ListBox1->setCurrentRow(1, QItemSelectionModel::Select);
    window->Button8->click();
    EXPECT_EQ(MessageBox::shownMessages().last(), "警告: 履歴一覧から１つ測定結果を選んでください。");
    EXPECT_TRUE(posted.isEmpty());

    window->ListBox1->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
    window->Button8->click();
    EXPECT_EQ(MessageBox::shownMessages().last(), "警告: 投稿出来ない測定結果です。");
    EXPECT_TRUE(posted.isEmpty());

    window->ListBox1->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    window->Button8->click();
    EXPECT_EQ(posted, store.historyLines().at(0));
    EXPECT_EQ(MessageBox::shownMessages().size(), 3);
}

// Not a check: makes the pictures of the dialogs for the README (run with --gtest_also_run_disabled_tests
// and KESTRIN_SCREENSHOT_DIR set).
TEST_F(MainWindowTest, DISABLED_DialogPictures)
{
    window->frmOption->show();
    keepPicture(*window->frmOption, "options");
    window->frmOption->hide();
    window->frmTimer->show();
    keepPicture(*window->frmTimer, "timer");
    window->frmTimer->hide();
}

TEST_F(MainWindowTest, TimerLocksEverythingButTheFileMenu)
{
    window->timer().dialogClosed(TimerMeasurement::ResultOn, 30, 1);
    EXPECT_TRUE(window->statusTimer->text().contains("00:30:00")) << window->statusTimer->text().toStdString();
    EXPECT_TRUE(window->ToolBar1->isEnabled());
    EXPECT_TRUE(window->toolbarMenus.at(0)->isEnabled()) << "the file menu switches the timer off";
    for (qsizetype i = 1; i < window->toolbarMenus.size(); ++i)
        EXPECT_FALSE(window->toolbarMenus.at(i)->isEnabled()) << i;
    EXPECT_FALSE(window->N2->isEnabled());
    EXPECT_FALSE(window->Panel2->isEnabled());

    window->timer().dialogClosed(TimerMeasurement::ResultOff, 30, 1);
    EXPECT_TRUE(window->statusTimer->text().isEmpty());
    EXPECT_TRUE(window->toolbarMenus.at(1)->isEnabled());
    EXPECT_TRUE(window->Panel2->isEnabled());
}

} // namespace
