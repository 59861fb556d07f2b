/*
 * Tests the history window opened from the main window. The first test checks that deleting a
 * record keeps a line another writer appended while the window was open, in the store, in the
 * saved file and in the main list. The second checks that posting from the history window opens
 * the posting window modal and centred over it. Both fill the store through beginUpdate,
 * historyLines, saveHistory and endUpdate, then refresh the main list. Each works the modal window
 * in an onNextModal callback registered before the action is triggered, and checks its results
 * only after trigger returns.
 */
#include "gui/HistoryWindow.h"
#include "gui/PostingWindow.h"
#include "history/HistoryStore.h"

#include "MainWindowFixture.h"

#include <QListWidget>
#include <QTreeView>

namespace {

using MainWindowHistoryTest = MainWindowFixture;

TEST_F(MainWindowHistoryTest, HistoryWindowEditKeepsALineAddedWhileItWasOpen)
{
    // Two stored lines: the first one, at line index 0, is the one the user deletes.
    const QStringList lines = {"2022/07/07 (木) 14:05:09,h,1,byte,1.000,Kbps,0.001,Mbps,0",
                               "2022/07/08 (金) 10:00:00,h,2,byte,2.000,Kbps,0.002,Mbps,0"};
    const QString added = "2022/07/09 (土) 09:00:00,h,3,byte,3.000,Kbps,0.003,Mbps,0";
    FileMeasurementStore& store = start->session.store();
    ASSERT_TRUE(store.beginUpdate().ok());
    store.historyLines() = lines;
    ASSERT_TRUE(store.saveHistory().ok());
    store.endUpdate();
    window->refreshHistoryList();

    // The callback receives the shown window and does all of its work while that window is open.
    onNextModal([&](QWidget* shown) {
        auto* history = qobject_cast<HistoryWindow*>(shown);
        ASSERT_TRUE(history);
        EXPECT_EQ(history->size(), QSize(600, 400));
        // Allows a few pixels of frame rounding between the two centres.
        EXPECT_LE((history->frameGeometry().center() - window->frameGeometry().center()).manhattanLength(), 4)
            << "centred on the main window";
        // A timer run finishes while the window is open.
        ASSERT_TRUE(store.beginUpdate().ok());
        store.historyLines().append(added);
        ASSERT_TRUE(store.saveHistory().ok());
        store.endUpdate();
        // The user deletes the first record.
        history->detailsView()->setFocus();
        for (int i = 0; i < history->shownItems().size(); ++i)
            if (history->shownItems().at(i).line == 0)
                history->selectRows({i});
        MessageBox::setNextAnswer(MessageBox::Answer::Yes);
        history->remove();
    });
    action("historyAction")->trigger();

    // The deleted line must be the first one of the store as it is now. The line appended while
    // the window was open must survive, so deletion cannot rewrite a copy taken when the window
    // opened.
    const QStringList expected = {lines.at(1), added};
    EXPECT_EQ(store.historyLines(), expected);
    // Reloads from the version folder so the saved file is checked, not only the memory copy.
    HistoryStore onDisk = HistoryStore::inFolder(start->session.startup().paths.versionFolder);
    ASSERT_TRUE(onDisk.load());
    EXPECT_EQ(onDisk.lines(), expected);
    EXPECT_EQ(child<QListWidget>(*window, "historyList")->count(), 2);
}

// Posting from the history window: the posting window opens centred over it and blocks it.
TEST_F(MainWindowHistoryTest, PostingFromTheHistoryWindowIsModalOverIt)
{
    FileMeasurementStore& store = start->session.store();
    ASSERT_TRUE(store.beginUpdate().ok());
    store.historyLines() = QStringList{"2022/07/07 (木) 14:05:09,h,28000000,byte,87500.000,Kbps,85.449,Mbps,0"};
    ASSERT_TRUE(store.saveHistory().ok());
    store.endUpdate();
    window->refreshHistoryList();

    // Counts WindowBlocked events on the history window. Returning false lets every event go on to
    // the window.
    struct BlockWatch : QObject
    {
        int blocked = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            blocked += event->type() == QEvent::WindowBlocked;
            return false;
        }
    } watch;
    QWidget* posting = nullptr;
    QPoint offset;
    onNextModal([&](QWidget* shown) {
        auto* history = qobject_cast<HistoryWindow*>(shown);
        ASSERT_TRUE(history);
        // Moves the history window off the main window's centre, so centring over the wrong window
        // would fail the offset check.
        history->move(history->pos() + QPoint(160, 120));
        history->installEventFilter(&watch);
        history->detailsView()->setFocus();
        history->selectRows({0});
        history->post();
        // post() returns with the posting window shown, so it is fetched as the active modal
        // widget, measured and closed here.
        posting = QApplication::activeModalWidget();
        if (posting) {
            offset = posting->geometry().center() - history->geometry().center();
            posting->close();
        }
        history->removeEventFilter(&watch);
    });
    action("historyAction")->trigger();
    ASSERT_TRUE(qobject_cast<PostingWindow*>(posting)) << "the posting window is the modal one";
    EXPECT_GT(watch.blocked, 0) << "the history window takes no input while it is open";
    // The offset may be up to 8 pixels.
    EXPECT_LE(offset.manhattanLength(), 8) << "centred over the history window";
}

} // namespace
