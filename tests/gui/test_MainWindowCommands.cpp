/*
 * Exercises main-window commands that open menus, dialogs or files, with both servers set to
 * loopback port 9 so nothing reaches the network. onNextModal polls for the next pop-up or modal
 * window, runs a test step on it and closes it; a test arms it before triggering an action that
 * enters a modal loop, and the triggering call returns once the window is closed. The tests cover
 * menu buttons and their Alt shortcuts, status and result label widths, the history window editing
 * while the store changes, saves waiting on the data-folder lock, the version box, screenshots and
 * message-box captions.
 */
#include "gui/HistoryWindow.h"
#include "gui/MainWindow.h"
#include "gui/MessageBox.h"
#include "gui/ScreenCapture.h"
#include "gui/VersionBox.h"
#include "history/HistoryStore.h"
#include "measure/MeasureMessages.h"
#include "support/FileLock.h"
#include "support/IniFile.h"

#include "GuiTestApp.h"
#include "../testsupport/TestFiles.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QTreeView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Runs `step` on the next modal window or pop-up that opens, then closes it. The watch ends with that
// window; delete the returned timer to end it sooner.
QPointer<QTimer> onNextModal(std::function<void(QWidget*)> step)
{
    // The timer has no parent: it deletes itself once a window turns up, or the caller deletes it
    // through the returned pointer.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, step] {
        // A pop-up is checked first, so a menu opened over a modal dialog is the window handled.
        QWidget* shown = QApplication::activePopupWidget();
        if (!shown)
            shown = QApplication::activeModalWidget();
        if (!shown)
            return;
        // The timer stops before step runs, so a step that opens another modal window (as the
        // version box test does from the history window) is caught by a new watch, not this one.
        poll->stop();
        poll->deleteLater();
        step(shown);
        // Closing the window ends the modal loop or menu that the triggering call is blocked in.
        shown->close();
    });
    // Polls every 10 ms; the QPointer turns null once deleteLater has run, so a later delete
    // through it does nothing.
    poll->start(10);
    return poll;
}

class MainWindowCommandsTest : public ::testing::Test
{
protected:
    // Only the GUI application is needed; these tests start no server.
    static void SetUpTestSuite() { guiApplication(); }

    void SetUp() override
    {
        MessageBox::setAutomatic(true);
        ASSERT_TRUE(folder.isValid());
        // Loopback ports nobody listens on: nothing here may reach the network.
        start = std::make_unique<TestStart>(folder.path(), TestServers{"https://127.0.0.1:9", "http://127.0.0.1:9", {}});
        window = &start->window;
        window->show();
        // Waits until the window is exposed so geometry and activation checks see the laid-out
        // window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    QString dataFolder() { return start->session.startup().paths.dataFolder; }
    // Actions are found by object name among the window's children.
    QAction* action(const char* name) { return window->findChild<QAction*>(QLatin1String(name)); }

    QTemporaryDir folder;
    std::unique_ptr<TestStart> start;
    MainWindow* window = nullptr;
};

// The Japanese captions are wider than the Latin ones: every menu button must still be there, whole,
// and answer to its Alt letter.
TEST_F(MainWindowCommandsTest, EveryMenuButtonShownWholeAndReachableByAltLetter)
{
    // Each row: the toolbar button, the menu it opens and the Alt letter that should open it.
    const struct
    {
        const char* button;
        const char* menu;
        Qt::Key letter;
    } menus[] = {
        {"fileMenuButton", "fileMenu", Qt::Key_F},       {"editMenuButton", "editMenu", Qt::Key_E},
        {"targetsMenuButton", "targetsMenu", Qt::Key_S}, {"toolsMenuButton", "toolsMenu", Qt::Key_T},
        {"optionsMenuButton", "optionsMenu", Qt::Key_O}, {"helpMenuButton", "helpMenu", Qt::Key_H},
    };
    QWidget* bar = child<QWidget>(*window, "toolBar");
    for (const auto& m : menus) {
        SCOPED_TRACE(m.button);
        QToolButton* button = child<QToolButton>(*window, m.button);
        EXPECT_TRUE(button->isVisible());
        // The button lies inside the toolbar and gets at least its size hint in both directions.
        EXPECT_TRUE(bar->rect().contains(button->geometry())) << "inside the bar";
        EXPECT_GE(button->width(), button->sizeHint().width()) << "caption not squeezed";
        EXPECT_GE(button->height(), button->sizeHint().height()) << "caption not clipped at the bottom";
        EXPECT_EQ(button->shortcut(), QKeySequence(Qt::ALT | m.letter));

        // Shortcuts go to the active window, and activation comes back as an event after the last menu
        // closed, late on a loaded machine: a press that arrived before it is pressed again.
        QString opened;
        // At most three attempts; the loop stops as soon as a pop-up has been seen.
        for (int attempt = 0; attempt < 3 && opened.isEmpty(); ++attempt) {
            // A fresh watch per attempt; deleting it after the wait keeps a leftover poll from
            // closing some later window.
            const QPointer<QTimer> watch = onNextModal([&](QWidget* popup) { opened = popup->objectName(); });
            window->activateWindow();
            (void)QTest::qWaitForWindowActive(window, 3000);
            QTest::keyClick(window, m.letter, Qt::AltModifier);
            (void)QTest::qWaitFor([&] { return !opened.isEmpty(); }, 2000);
            delete watch.data();
        }
        // The pop-up that opened must be the row's menu, known by its object name.
        EXPECT_EQ(opened, QLatin1String(m.menu));
    }
}

TEST_F(MainWindowCommandsTest, MenuButtonLosesItsFrameWhenTheMenuCloses)
{
    QToolButton* button = child<QToolButton>(*window, "helpMenuButton");
    QCursor::setPos(window->mapToGlobal(QPoint(200, 300)));  // away from the bar
    button->setAttribute(Qt::WA_UnderMouse, true);           // as when the button was clicked
    // The watch closes the help menu as soon as it appears, so showMenu, which blocks while the
    // menu is open, returns.
    onNextModal([](QWidget*) {});
    button->showMenu();
    (void)QTest::qWaitFor([&] { return !button->testAttribute(Qt::WA_UnderMouse) && !button->isDown(); }, 2000);
    EXPECT_FALSE(button->testAttribute(Qt::WA_UnderMouse));
    EXPECT_FALSE(button->isDown());
}

TEST_F(MainWindowCommandsTest, LastStatusPanelShowsItsTextsWhole)
{
    QLabel* panel = child<QLabel>(*window, "runStatus");
    // Both texts must fit in the panel's inner width, and the panel must end inside the status
    // bar.
    for (const QString& text : {QStringLiteral("測定先チェック中．．．"), AppController::kMessageWaitingForDataFolder.toString()}) {
        SCOPED_TRACE(text.toStdString());
        window->setRunStateText(text);
        EXPECT_GE(panel->contentsRect().width(), panel->fontMetrics().horizontalAdvance(text));
        EXPECT_LE(panel->geometry().right(), child<QStatusBar>(*window, "statusBar")->contentsRect().right());
    }
}

// A 10 Gbit/s line (and more) shows figures with 13 digits before the point.
TEST_F(MainWindowCommandsTest, LongFiguresFitBesideTheirCaptions)
{
    ResultFigures figures;
    figures.elapsedText = QStringLiteral("9,999,999,999.999 秒");
    figures.bytesPerSecondText = QStringLiteral("1,250,000,000,000.000 Byte/s");
    figures.bpsText = QStringLiteral("9,999,999,999,999.999 bps");
    // For each row the caption is shown whole, caption and figure do not overlap, the figure's
    // text fits its label, and the label lies within its parent.
    window->showResult(figures);
    const std::pair<const char*, const char*> rows[] = {
        {"elapsedCaption", "elapsedLabel"}, {"bytesPerSecondCaption", "bytesPerSecondLabel"}, {"bpsCaption", "bpsLabel"}};
    for (const auto& [captionName, figureName] : rows) {
        SCOPED_TRACE(figureName);
        QLabel* caption = child<QLabel>(*window, captionName);
        QLabel* figure = child<QLabel>(*window, figureName);
        EXPECT_GE(caption->width(), caption->fontMetrics().horizontalAdvance(caption->text())) << "caption whole";
        EXPECT_FALSE(caption->geometry().intersects(figure->geometry()));
        EXPECT_GE(figure->contentsRect().width(), figure->fontMetrics().horizontalAdvance(figure->text()));
        EXPECT_TRUE(figure->parentWidget()->contentsRect().contains(figure->geometry()));
    }
    // Ordinary figures keep the window's size.
    figures.bpsText = QStringLiteral("80,000,000.000 bps");
    window->showResult(figures);
    // With an ordinary figure the bps label's font is back to 12 pixels.
    EXPECT_EQ(child<QLabel>(*window, "bpsLabel")->font().pixelSize(), 12);
}

TEST_F(MainWindowCommandsTest, HistoryWindowEditKeepsALineAddedWhileItWasOpen)
{
    const QStringList lines = {"2022/07/07 (木) 14:05:09,h,1,byte,1.000,Kbps,0.001,Mbps,0",
                               "2022/07/08 (金) 10:00:00,h,2,byte,2.000,Kbps,0.002,Mbps,0"};
    const QString added = "2022/07/09 (土) 09:00:00,h,3,byte,3.000,Kbps,0.003,Mbps,0";
    FileMeasurementStore& store = start->session.store();
    // The two lines are written under the store's update lock and saved to disk before the window
    // reads them.
    ASSERT_TRUE(store.beginUpdate().ok());
    store.historyLines() = lines;
    ASSERT_TRUE(store.saveHistory().ok());
    store.endUpdate();
    window->refreshHistoryList();

    // Runs inside the modal history window that historyAction opens below.
    onNextModal([&](QWidget* shown) {
        auto* history = qobject_cast<HistoryWindow*>(shown);
        ASSERT_TRUE(history);
        // The history window is 600 by 400 and its centre lies within 4 pixels of the main
        // window's.
        EXPECT_EQ(history->size(), QSize(600, 400));
        EXPECT_LE((history->frameGeometry().center() - window->frameGeometry().center()).manhattanLength(), 4)
            << "centred on the main window";
        // A timer run finishes while the window is open.
        ASSERT_TRUE(store.beginUpdate().ok());
        store.historyLines().append(added);
        ASSERT_TRUE(store.saveHistory().ok());
        store.endUpdate();
        // The user deletes the first record.
        history->detailsView()->setFocus();
        // The row is found by its line index, 0 for the first record, rather than taken to be the
        // first shown row.
        for (int i = 0; i < history->shownItems().size(); ++i)
            if (history->shownItems().at(i).line == 0)
                history->selectRows({i});
        MessageBox::setNextAnswer(MessageBox::Answer::Yes);
        history->remove();
    });
    action("historyAction")->trigger();

    // The kept original line and the line added while the window was open both remain; only the
    // deleted record is gone, in memory and in the file on disk.
    const QStringList expected = {lines.at(1), added};
    EXPECT_EQ(store.historyLines(), expected);
    HistoryStore onDisk = HistoryStore::inFolder(start->session.startup().paths.versionFolder);
    ASSERT_TRUE(onDisk.load());
    EXPECT_EQ(onDisk.lines(), expected);
    // The main list shows the two remaining lines.
    EXPECT_EQ(child<QListWidget>(*window, "historyList")->count(), 2);
}

// A command-line run holding the data folder makes a save wait: the window keeps painting and says that
// it waits, and the save goes through once the lock is free. Both kinds of save: settings and history.
TEST_F(MainWindowCommandsTest, SavesWaitForTheDataFolderWithoutFreezing)
{
    const AppPaths& paths = start->session.startup().paths;
    // A best is saved first so that clearing it leaves a visible change in the settings file
    // checked at the end.
    PersonalBest best;
    best.dateText = "2026/12/12 (土) 22:19:41";
    best.maxKbps = 87500;
    best.maxMbps = 85.44921875;
    best.lineIndex = 0;
    ASSERT_TRUE(start->session.settingsFile().savePersonalBest(best).ok());
    auto* status = child<QLabel>(*window, "runStatus");
    ASSERT_NE(status, nullptr);

    const struct
    {
        const char* command;
        qsizetype boxes;  // the question a command asks; an error box would come on top
        std::function<void()> run;
    } commands[] = {
        {"clear the personal best", 0, [&] { action("clearBestAction")->trigger(); }},
        {"delete the whole history", 1,
         [&] {
             MessageBox::setNextAnswer(MessageBox::Answer::Yes);
             child<QPushButton>(*window, "deleteAllButton")->click();
         }},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.command);
        // The test holds the data folder's lock itself, so the command's save has to wait;
        // resetting the pointer releases it.
        auto held = std::make_unique<FileLock>();
        ASSERT_TRUE(held->lock(paths.lockFile));
        const QString before = status->text();
        QString shownWhileWaiting;
        // After 300 ms, while the save waits, the status text is recorded and the lock released so
        // the save can finish.
        QTimer::singleShot(300, [&] {
            shownWhileWaiting = status->text();
            keepPicture(*window, "main-waiting-for-data-folder");
            held.reset();
        });
        MessageBox::shownMessages().clear();
        command.run();
        QTest::qWait(400);  // the timer must have fired even if the command returned at once

        // During the wait the status showed the waiting text, afterwards its earlier text, and no
        // error box was added to the command's own question.
        EXPECT_EQ(shownWhileWaiting, AppController::kMessageWaitingForDataFolder.toString());
        EXPECT_EQ(status->text(), before);
        EXPECT_EQ(MessageBox::shownMessages().size(), command.boxes)
            << MessageBox::shownMessages().join('\n').toStdString();
    }
    IniFile ini(paths.settingsFile);
    ASSERT_TRUE(ini.load());
    // Clearing the best left MAXKBPS empty in the saved settings.
    EXPECT_TRUE(ini.readString(u"SPEED", u"MAXKBPS").isEmpty());
}

TEST_F(MainWindowCommandsTest, VersionBoxFromBothWindows)
{
    QString title;
    // Records the title only when the pop-up is a VersionBox, so any other window leaves it empty
    // and fails the check.
    onNextModal([&](QWidget* shown) { title = qobject_cast<VersionBox*>(shown) ? shown->windowTitle() : QString(); });
    action("versionAction")->trigger();
    EXPECT_EQ(title, QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"));

    title.clear();
    // Nested watches: the outer one handles the history window and arms the inner one before the
    // version action opens its box over it.
    onNextModal([&](QWidget* history) {
        onNextModal([&](QWidget* shown) { title = qobject_cast<VersionBox*>(shown) ? shown->windowTitle() : QString(); });
        qobject_cast<HistoryWindow*>(history)->actions().versionInfo->trigger();
    });
    action("historyAction")->trigger();
    EXPECT_EQ(title, QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"));
}

TEST_F(MainWindowCommandsTest, ScreenshotCommandsSaveAndOpenInTheEditor)
{
    QStringList started;
    // The fixed clock gives every file below the same timestamp, year down to second, in its name.
    window->screenCapture().setClock([] { return QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)); });
    // Program starts and URL opens are recorded instead of carried out, and report success.
    window->screenCapture().setProgramStarter([&](const QString& program, const QStringList& arguments, const QString&) {
        started << program << arguments;
        return true;
    });
    QStringList viewed;
    window->screenCapture().setUrlOpener([&](const QUrl& url) {
        viewed << url.toLocalFile();
        return true;
    });
    const QString shots = QDir(dataFolder()).filePath("ScreenShot");

    action("jpegAction")->trigger();
    action("bmpAction")->trigger();
    EXPECT_TRUE(QFileInfo::exists(shots + "/kestrin_20240102030405.jpg"));
    EXPECT_TRUE(QFileInfo::exists(shots + "/kestrin_20240102030405.bmp"));
    // Plain save commands neither start an editor nor open the file.
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(viewed.isEmpty());

    start->session.settings().imageEditor = " /opt/paint ";
    action("jpegEditAction")->trigger();
    // A set editor is started with its text exactly as stored, spaces included, and the saved file
    // as its only argument.
    EXPECT_EQ(started, (QStringList{" /opt/paint ", shots + "/kestrin_20240102030405.jpg"}));
    start->session.settings().imageEditor.clear();
    action("bmpEditAction")->trigger();
    // With no editor set, the saved file is opened through the URL opener.
    EXPECT_EQ(viewed, QStringList{shots + "/kestrin_20240102030405.bmp"});
    EXPECT_TRUE(MessageBox::shownMessages().isEmpty()) << MessageBox::shownMessages().join('\n').toStdString();

    // A file where the folder belongs: the error and its cause.
    QDir(shots).removeRecursively();
    // Writing empty contents at the folder's path makes creating the screenshot folder fail.
    ASSERT_TRUE(testfiles::writeAll(shots, {}));
    action("jpegAction")->trigger();
    ASSERT_EQ(MessageBox::shownMessages().size(), 1);
    // The error uses the error caption with the folder message, and its details are not empty.
    EXPECT_EQ(MessageBox::shownMessages().first(),
              MeasureMessages::kCaptionError + ": " + ScreenshotFile::kFolderFailedMessage);
    EXPECT_FALSE(MessageBox::shownDetails().first().isEmpty());
}

TEST_F(MainWindowCommandsTest, QuestionsWithEitherDefaultAndErrorsUnderAGivenCaption)
{
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    // With Yes queued, questionDefaultYes returns true and records its text under the question
    // caption.
    EXPECT_TRUE(MessageBox::questionDefaultYes(window, "投稿した掲示板を開きますか？"));
    // error() records its text under the caption passed in, not the standard one.
    MessageBox::error(window, QStringLiteral("ケストリン"), "送信できません。");
    EXPECT_EQ(MessageBox::shownMessages(),
              (QStringList{"確認: 投稿した掲示板を開きますか？", "ケストリン: 送信できません。"}));
}

} // namespace
