/*
 * Drives the main window against the suite's test server and checks what the user sees: the
 * question before a measurement, the result and history panels, controls locked during a run or a
 * timer, the menus, the history and personal-URL commands, posting, start-up warnings and saving
 * on close. Each test builds a fresh TestStart in its own temporary folder, pointed at the
 * server's HTTPS and HTTP URLs and CA file. MessageBox runs in automatic mode, so questions take
 * the answer given to setNextAnswer and every shown text is recorded. Tests then click named child
 * widgets or call window methods, and pump events with processEventsUntil until the run ends.
 */
#include "gui/MessageBox.h"
#include "gui/OptionsDialog.h"
#include "gui/MainWindow.h"
#include "gui/PostingWindow.h"
#include "settings/SettingsFile.h"
#include "gui/TimerDialog.h"
#include "measure/MeasureMessages.h"

#include "GuiTestApp.h"
#include "../testsupport/EventLoop.h"
#include "../testsupport/LoopbackListener.h"
#include "../testsupport/ServerSuite.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Fixture for the tests below; ServerSuite supplies the server member that SetUp points the
// window's session at.
class MainWindowTest : public ServerSuite
{
protected:
    // Runs once for the whole suite: guiApplication() comes first, then the base class sets up the
    // shared server.
    static void SetUpTestSuite()
    {
        guiApplication();
        ServerSuite::SetUpTestSuite();
    }

    void SetUp() override
    {
        // With automatic boxes nothing waits for a click; answers come from setNextAnswer and
        // texts are read back through shownMessages.
        MessageBox::setAutomatic(true);
        ASSERT_TRUE(folder.isValid());
        // A new TestStart per test keeps history, settings and personal URLs in a fresh temporary
        // folder, so no test sees another's files.
        start = std::make_unique<TestStart>(folder.path(),
                                            TestServers{server->httpsUrl(""), server->httpUrl(""), server->caFile()});
        window = &start->window;
        window->show();
        // The flag goes up when the run ends, whether it succeeded or was stopped; waitForEnd
        // polls it.
        QObject::connect(&window->run(), &MeasurementRun::runEnded, [this] { ended = true; });
    }

    // Gives direct access to the stored line list, so a test can plant lines and then call
    // refreshHistoryList to show them.
    QStringList& history() { return start->session.store().historyLines(); }
    // These helpers find widgets by object name, so renaming a widget in the window breaks them.
    QComboBox* urlBox() { return child<QComboBox>(*window, "urlBox"); }
    QListWidget* historyList() { return child<QListWidget>(*window, "historyList"); }
    QPushButton* button(const char* name) { return child<QPushButton>(*window, name); }
    QLabel* label(const char* name) { return child<QLabel>(*window, name); }

    // Starts a measurement the way a user does from the keyboard: the text goes into the combo
    // box, and Return is pressed in its line edit after it takes focus.
    void pressEnterIn(const QString& url)
    {
        urlBox()->setCurrentText(url);
        urlBox()->setFocus();
        QTest::keyClick(urlBox()->lineEdit(), Qt::Key_Return);
    }

    // Polls for up to 60000 ms and returns false on time-out, so callers wrap it in ASSERT_TRUE
    // and stop before reading the result panels.
    bool waitForEnd() { return processEventsUntil([this] { return ended; }, 60000); }

    QTemporaryDir folder;
    std::unique_ptr<TestStart> start;
    MainWindow* window = nullptr;
    bool ended = false;
};

// Answering No to the start question leaves the run idle, adds no history line and leaves the size
// label empty.
TEST_F(MainWindowTest, EnterAsksFirstAndNoDoesNothing)
{
    MessageBox::setNextAnswer(MessageBox::Answer::No);
    pressEnterIn(server->httpUrl("/ksts/nnn28.jpg"));
    EXPECT_EQ(MessageBox::shownMessages(), QStringList{"確認: 測定を開始します。よろしいですか？"});
    EXPECT_FALSE(window->run().busy());
    EXPECT_EQ(historyList()->count(), 0);
    EXPECT_TRUE(label("sizeLabel")->text().isEmpty());
}

TEST_F(MainWindowTest, MeasurementFillsTheResultGroupsAndTheHistory)
{
    keepPicture(*window, "main-idle");
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    // speedInProgress makes the progress label show a running speed, which the check on its
    // "Mbps)" ending relies on.
    window->run().options().speedInProgress = true;
    pressEnterIn(server->httpUrl("/ksts/rate=80000000/nnn28.jpg"));  // about 2.8 s
    // More than 8000000 of the 28000000 bytes means the transfer is well under way but not
    // finished, so the in-progress state can be checked.
    ASSERT_TRUE(processEventsUntil([this] { return window->run().receivedSoFar() > 8'000'000; }));
    // While measuring, the progress group shows and the start button, history panel and toolbar
    // are disabled, so no second command can begin.
    EXPECT_TRUE(child<QGroupBox>(*window, "progressGroup")->isVisible());
    EXPECT_FALSE(button("startButton")->isEnabled());
    EXPECT_FALSE(child<QWidget>(*window, "historyPanel")->isEnabled());
    EXPECT_FALSE(child<QWidget>(*window, "toolBar")->isEnabled());
    // Gives the progress label time to be refreshed with a speed before its text is read.
    QTest::qWait(100);
    EXPECT_TRUE(label("progressLabel")->text().endsWith("Mbps)")) << label("progressLabel")->text().toStdString();
    keepPicture(*window, "main-measuring");

    ASSERT_TRUE(waitForEnd());
    keepPicture(*window, "main-result");
    keepDarkPicture(*window, "main-dark");
    // After the run the size label reports all 28000000 bytes the URL served, and the progress
    // group is hidden again.
    EXPECT_EQ(label("sizeLabel")->text(), "28000000 バイト");
    EXPECT_TRUE(label("mbpsLabel")->text().endsWith(" Mbps"));
    EXPECT_FALSE(label("bestMbpsLabel")->text().isEmpty());
    EXPECT_FALSE(child<QGroupBox>(*window, "progressGroup")->isVisible());
    EXPECT_TRUE(button("startButton")->isEnabled());
    EXPECT_TRUE(child<QWidget>(*window, "toolBar")->isEnabled());
    ASSERT_EQ(historyList()->count(), 1);
    // section(',', 4) returns the line from its fifth field to the end, so the check comes down to
    // fields 2 and 3 being 28000000 and byte; a line "<date>,h,28000000,byte,<rest>" passes.
    EXPECT_TRUE(historyList()->item(0)->text().endsWith(",28000000,byte," + historyList()->item(0)->text().section(',', 4)));
    EXPECT_EQ(MessageBox::shownMessages().size(), 1) << "only the question";
}

// A slow transfer keeps the run busy long enough to try closing; after the stop button ends it,
// the failure is reported once and close succeeds and saves.
TEST_F(MainWindowTest, CloseIsRefusedWhileTransferring)
{
    // The stopButton option makes the stop button appear during the run.
    window->run().options().stopButton = true;
    const QString settingsFile = start->session.startup().paths.settingsFile;
    // Reads the URL stored in the settings file on disk, showing whether close has saved yet.
    const auto savedUrl = [&] {
        Settings stored;
        EXPECT_TRUE(SettingsFile(settingsFile).load(stored));
        return stored.url;
    };
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    // By the rate rule of the test above (80000000 for 28000000 bytes in about 2.8 s), 20000000
    // bytes at 8000000 take about 20 s.
    pressEnterIn(server->httpUrl("/ksts/rate=8000000/size/20000000.jpg"));
    ASSERT_TRUE(processEventsUntil([this] { return window->run().receivedSoFar() > 0; }));
    EXPECT_TRUE(button("stopButton")->isVisible());
    // Close is refused while bytes are still arriving, and the window stays visible.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    // A refused close writes no settings, so the stored URL is still empty.
    EXPECT_TRUE(savedUrl().isEmpty());

    button("stopButton")->click();
    ASSERT_TRUE(waitForEnd());
    // A stopped run counts as a failed measurement: its error is the last box and appears only
    // once.
    EXPECT_EQ(MessageBox::shownMessages().last(), "エラー: 測定に失敗しました。");
    EXPECT_EQ(MessageBox::shownMessages().count("エラー: 測定に失敗しました。"), 1);
    EXPECT_TRUE(button("startButton")->isVisible());
    // The stopped run adds no history line.
    EXPECT_EQ(historyList()->count(), 0);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(savedUrl(), server->httpUrl("/ksts/rate=8000000/size/20000000.jpg")) << "saved on close";
}

TEST_F(MainWindowTest, MenusInOrder)
{
    QStringList captions;
    for (QToolButton* menuButton : child<QWidget>(*window, "toolBar")->findChildren<QToolButton*>())
        captions << menuButton->text();
    // The toolbar buttons come in this fixed order.
    EXPECT_EQ(captions, (QStringList{"ファイル(&F)", "編集(&E)", "測定先(&S)", "ツール(&T)", "オプション(&O)", "ヘルプ(&H)"}));
    QStringList file;
    for (QAction* a : child<QMenu>(*window, "fileMenu")->actions())
        file << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(file, (QStringList{"測定開始", "タイマー測定", "-", "終了(&X)"}));
    // The first list gives the menu captions and the second their URLs; an '&' in a caption is
    // doubled in the menu text, A&B becoming A&&B, so Qt shows it rather than taking it as a
    // mnemonic marker.
    window->setFixedTargets({{"Suite  28MB", "A&B"}, {server->httpUrl("/ksts/nnn28.jpg"), "http://x/a.jpg"}});
    QStringList targets;
    for (QAction* a : child<QMenu>(*window, "targetsMenu")->actions())
        targets << (a->isSeparator() ? "-" : a->text());
    // The fixed targets follow the registration commands and the personal-URL entry, each group
    // set apart by a separator.
    EXPECT_EQ(targets, (QStringList{"測定先URL登録", "測定先URL削除", "-", "個人登録 測定先URL", "-", "Suite  28MB", "A&&B"}));
}

TEST_F(MainWindowTest, HistoryButtons)
{
    // Three lines; the middle one begins with '?' and has one field fewer than the other two.
    history() = {"2022/07/07 (木) 14:05:09,h,1,byte,1.000,Kbps,0.001,Mbps,0",
                            "?2022/07/08 (金) 10:00:00,h,1,byte,2.000,Kbps,0.002,Mbps",
                            "2022/07/09 (土) 09:00:00,h,1,byte,3.000,Kbps,0.003,Mbps,0"};
    // Marks the third line as the personal best by matching its date text.
    window->run().best().dateText = "2022/07/09 (土) 09:00:00";
    window->refreshHistoryList();

    // Select adds to the selection rather than replacing it, so rows 0 and 2 end up selected
    // together.
    historyList()->setCurrentRow(0, QItemSelectionModel::Select);
    historyList()->setCurrentRow(2, QItemSelectionModel::Select);
    button("copySelectedButton")->click();
    // Copy writes each selected line followed by CRLF, in list order.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), history().at(0) + "\r\n" + history().at(2) + "\r\n");

    // Answering No to the delete question leaves all three lines.
    MessageBox::setNextAnswer(MessageBox::Answer::No);
    button("deleteSelectedButton")->click();
    EXPECT_EQ(historyList()->count(), 3) << "No keeps the lines";
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    button("deleteSelectedButton")->click();
    EXPECT_EQ(MessageBox::shownMessages().last(), "確認: 選択された測定履歴を削除します。よろしいですか？");
    // Deleting rows 0 and 2 leaves only the '?' line.
    ASSERT_EQ(historyList()->count(), 1);
    EXPECT_TRUE(historyList()->item(0)->text().startsWith('?'));
    // The deleted selection held the best's line, so the best's lineIndex drops to kNoLine.
    EXPECT_EQ(window->run().best().lineIndex, PersonalBest::kNoLine) << "the best line went with the selection";

    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    button("deleteAllButton")->click();
    EXPECT_EQ(historyList()->count(), 0);
    // Copy all on an empty list leaves an empty clipboard.
    button("copyAllButton")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
}

TEST_F(MainWindowTest, PersonalUrlCommandsShowTheirWarnings)
{
    // A URL of only a space counts as empty and is refused with a warning.
    urlBox()->setCurrentText(" ");
    window->registerPersonalUrl();
    EXPECT_EQ(MessageBox::shownMessages().last(), "警告: 測定URLに何も入力されていません。");
    // A text equal to a fixed target's caption cannot be registered.
    urlBox()->setCurrentText("Suite  28MB");
    window->registerPersonalUrl();
    EXPECT_EQ(MessageBox::shownMessages().last(), "警告: 固定の測定先は登録出来ません。");
    // A valid URL is registered: one personal menu action and one combo box entry.
    urlBox()->setCurrentText("http://a/b&c.jpg");
    window->registerPersonalUrl();
    auto* personal = child<QMenu>(*window, "personalUrlsMenu");
    ASSERT_EQ(personal->actions().size(), 1);
    EXPECT_EQ(urlBox()->count(), 1);
    urlBox()->setCurrentText("");
    // Triggering the personal action fills the combo box with that URL.
    personal->actions().first()->trigger();
    EXPECT_EQ(urlBox()->currentText(), "http://a/bc.jpg") << "a chosen personal URL loses its '&'";
    urlBox()->setCurrentText("http://a/b&c.jpg");
    // Deleting the URL currently in the box removes its menu action.
    window->deletePersonalUrl();
    EXPECT_TRUE(personal->actions().isEmpty());
    // Only the two warnings were shown; registering and deleting a valid URL ask nothing.
    EXPECT_EQ(MessageBox::shownMessages().size(), 2);
}

TEST_F(MainWindowTest, PostTakesExactlyOneVerifiedLine)
{
    history() = {"2022/07/07 (木) 14:05:09,h,1,byte,1.000,Kbps,0.001,Mbps,0",
                            " ?2022/07/08 (金) 10:00:00,h,1,byte,2.000,Kbps,0.002,Mbps"};
    window->refreshHistoryList();
    QString posted;
    QObject::connect(window, &MainWindow::postRequested, [&](const QString& line) { posted = line; });

    // With nothing selected, and then with two rows selected, the same choose-one warning appears
    // and nothing is posted.
    button("postButton")->click();
    EXPECT_EQ(MessageBox::shownMessages().last(), "警告: 履歴一覧から１つ測定結果を選んでください。");
    historyList()->setCurrentRow(0, QItemSelectionModel::Select);
    historyList()->setCurrentRow(1, QItemSelectionModel::Select);
    button("postButton")->click();
    EXPECT_EQ(MessageBox::shownMessages().last(), "警告: 履歴一覧から１つ測定結果を選んでください。");
    EXPECT_TRUE(posted.isEmpty());

    // ClearAndSelect replaces the selection with row 1 alone, the unpostable line.
    historyList()->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
    button("postButton")->click();
    EXPECT_EQ(MessageBox::shownMessages().last(), "警告: 投稿出来ない測定結果です。");
    EXPECT_TRUE(posted.isEmpty());

    // Only a single postable row emits postRequested, with the full stored line.
    historyList()->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    button("postButton")->click();
    EXPECT_EQ(posted, history().at(0));
    // The three warnings are the only boxes shown in this test.
    EXPECT_EQ(MessageBox::shownMessages().size(), 3);

    // The posting window opens for that line, with this machine's report.
    ASSERT_TRUE(window->postingWindow());
    EXPECT_TRUE(window->postingWindow()->isVisible());
    EXPECT_TRUE(child<QPlainTextEdit>(*window->postingWindow(), "summary")->toPlainText().contains("Kbps"));
    EXPECT_FALSE(child<QPlainTextEdit>(*window->postingWindow(), "environment")->toPlainText().isEmpty());
    // The posting window is rejected, so it does not stay open after the test.
    window->postingWindow()->reject();
}

// Not a check: makes the pictures of the dialogs for the README (run with --gtest_also_run_disabled_tests
// and KESTRIN_SCREENSHOT_DIR set).
TEST_F(MainWindowTest, DISABLED_DialogPictures)
{
    // Fills the options dialog with the controller's options except for a fixed editor path, so
    // the picture shows the same path on any machine.
    OptionValues shown = start->controller.options();
    shown.imageEditor = QStringLiteral("/usr/bin/pinta");
    window->optionsDialog().fill(shown);
    window->optionsDialog().show();
    keepPicture(window->optionsDialog(), "options");
    window->optionsDialog().hide();
    window->timerDialog().show();
    keepPicture(window->timerDialog(), "timer");
    window->timerDialog().hide();
}

TEST_F(MainWindowTest, TimerLocksEverythingButTheFileMenu)
{
    // Switching the timer on with these arguments shows 00:30:00 in the status and locks every
    // menu button but the file menu's.
    window->timer().dialogClosed(TimerMeasurement::ResultOn, 30, 1);
    EXPECT_TRUE(label("timerStatus")->text().contains("00:30:00")) << label("timerStatus")->text().toStdString();
    EXPECT_TRUE(child<QWidget>(*window, "toolBar")->isEnabled());
    EXPECT_TRUE(child<QToolButton>(*window, "fileMenuButton")->isEnabled()) << "the file menu switches the timer off";
    for (const char* name : {"editMenuButton", "targetsMenuButton", "toolsMenuButton", "optionsMenuButton", "helpMenuButton"})
        EXPECT_FALSE(child<QToolButton>(*window, name)->isEnabled()) << name;
    // The start action is disabled as well, and so is the URL panel, so no measurement can be
    // started by hand while the timer is on.
    EXPECT_FALSE(window->findChild<QAction*>("startAction")->isEnabled());
    EXPECT_FALSE(child<QWidget>(*window, "urlPanel")->isEnabled());

    // Switching the timer off clears the status and unlocks the menus and the URL panel.
    window->timer().dialogClosed(TimerMeasurement::ResultOff, 30, 1);
    EXPECT_TRUE(label("timerStatus")->text().isEmpty());
    EXPECT_TRUE(child<QToolButton>(*window, "editMenuButton")->isEnabled());
    EXPECT_TRUE(child<QWidget>(*window, "urlPanel")->isEnabled());
}

// A list host that accepts connections and never answers: the window paints and takes typing at once,
// and a fixed target can still be measured (the check falls back to the built-in targets after its
// time-out, off the main thread).
TEST_F(MainWindowTest, PaintsAndTakesInputWhileTheListHostNeverAnswers)
{
    // A listener that accepts connections and never answers; port 0 would mean there is nothing to
    // connect to.
    const LoopbackListener silent;
    ASSERT_NE(silent.port(), 0);
    const QString listHost = silent.url("https");

    QTemporaryDir otherFolder;
    // With FixedTargetSource::Later the fixed-target fetch is left to the fetchFixedTargets call
    // below, made just after the clock starts.
    TestStart hanging(otherFolder.path(), TestServers{listHost, server->httpUrl(""), server->caFile()},
                      AppSession::FixedTargetSource::Later);
    MainWindow& w = hanging.window;
    // Counts paint events on the window; returning false lets each event through, so painting goes
    // on as usual.
    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    w.installEventFilter(&counter);

    // The clock starts before the fetch, so a first paint within 500 ms shows the fetch did not
    // hold up the main thread.
    QElapsedTimer clock;
    clock.start();
    hanging.controller.fetchFixedTargets();
    w.show();
    auto* box = child<QComboBox>(w, "urlBox");
    box->setFocus();
    // The typed text must arrive while the fetch is still pending.
    QTest::keyClicks(box->lineEdit(), "Suite  28MB");
    ASSERT_TRUE(processEventsUntil([&] { return counter.paints > 0; }, 500));
    EXPECT_LT(clock.elapsed(), 500) << "first paint waited for the list";
    EXPECT_TRUE(hanging.controller.fixedTargetsPending()) << "the list host has not answered yet";
    EXPECT_EQ(box->currentText(), "Suite  28MB");

    // The fetch gives up after its time-out and the built-in targets fill the menu.
    ASSERT_TRUE(processEventsUntil([&] { return !hanging.controller.fixedTargetsPending(); }, 5000));
    QStringList targets;
    for (QAction* a : child<QMenu>(w, "targetsMenu")->actions())
        targets << a->text();
    // After the time-out the built-in targets include the caption typed above.
    EXPECT_TRUE(targets.contains("Suite  28MB"));

    // The check before a fixed target waits for the same silent host, on the worker.
    bool done = false;
    QObject::connect(&w.run(), &MeasurementRun::runEnded, [&] { done = true; });
    // A main thread blocked by the check would handle at most one tick, the one due when it came back;
    // how many more it handles depends on the machine's load, so only a few are asked for.
    int ticks = 0;
    QTimer ticker;
    // Ticks after the run ended are not counted, so only ticks handled during the check and the
    // transfer add up.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ticks += done ? 0 : 1; });
    ticker.start(20);
    w.start();
    ASSERT_TRUE(processEventsUntil([&] { return done; }, 60000));
    EXPECT_GE(ticks, 3) << "the main thread kept handling events during the check";
    EXPECT_EQ(label("sizeLabel")->text().isEmpty(), true) << "the other window is untouched";
    // The typed fixed-target caption led to a full 28000000-byte measurement in the second window.
    EXPECT_EQ(child<QLabel>(w, "sizeLabel")->text(), "28000000 バイト");
}

// Problems of the start reach the user once the window is up.
TEST_F(MainWindowTest, StartUpWarningsAreShown)
{
    QTemporaryDir otherFolder;
    // A data folder under the second temporary root; the URL.DAT inside it is made a folder below.
    const QString data = QDir(otherFolder.path()).filePath("appdata/Orvane Software/Kestrin64");
    ASSERT_TRUE(QDir().mkpath(data));
    // A URL.DAT that is a folder cannot be read.
    ASSERT_TRUE(QDir().mkpath(QDir(data).filePath("URL.DAT")));
    TestStart broken(otherFolder.path(), TestServers{});
    // The session gathers the read failure as a warning before the window is shown.
    EXPECT_FALSE(broken.session.warnings().isEmpty());
    // Earlier messages are cleared so the first one recorded after show() is the start-up warning.
    MessageBox::shownMessages().clear();
    broken.window.show();
    // The warning shows once the window is up, so events are processed until a box has been
    // recorded, for at most 2000 ms.
    ASSERT_TRUE(processEventsUntil([] { return !MessageBox::shownMessages().isEmpty(); }, 2000));
    EXPECT_TRUE(MessageBox::shownMessages().first().startsWith("警告: ")) << MessageBox::shownMessages().first().toStdString();
}

// A settings file that cannot be written on close is reported; the window still closes.
TEST_F(MainWindowTest, FailedSaveOnCloseIsShown)
{
    const QString settingsFile = start->session.startup().paths.settingsFile;
    // Removing the settings file, or finding it absent, lets a folder take its path, so the save
    // on close fails.
    ASSERT_TRUE(QFile::remove(settingsFile) || !QFile::exists(settingsFile));
    ASSERT_TRUE(QDir().mkpath(settingsFile));
    MessageBox::shownMessages().clear();
    // Close still returns true although the save failed.
    EXPECT_TRUE(window->close());
    ASSERT_EQ(MessageBox::shownMessages().size(), 1);
    // The settings file's message; the file and the cause below it.
    EXPECT_EQ(MessageBox::shownMessages().first(), "エラー: 設定ファイルを保存できませんでした。");
    // The details of the box name the settings file that could not be written.
    EXPECT_TRUE(MessageBox::shownDetails().first().contains("Kestrin.ini")) << MessageBox::shownDetails().first().toStdString();
}

} // namespace
