/*
 * Tests the main window's menu bar buttons and the boxes opened from menus. One test checks that
 * each button is whole and opens its menu by its Alt letter. Another checks that a button drops
 * its under-mouse and down state once its menu closes. A third checks that the version box is
 * centred on the main window whether it is opened from the main window or from the history window.
 * A last one checks how MessageBox records questions, errors and their details while boxes answer
 * automatically.
 */
#include "gui/HistoryWindow.h"
#include "gui/VersionBox.h"

#include "MainWindowFixture.h"

#include <QToolButton>

namespace {

using MainWindowMenusTest = MainWindowFixture;

// The Japanese captions are wider than the Latin ones: every menu button must still be there, whole,
// and answer to its Alt letter.
TEST_F(MainWindowMenusTest, EveryMenuButtonShownWholeAndReachableByAltLetter)
{
    // Each entry pairs a button's object name with the object name of the menu it opens and its
    // Alt letter. The targets menu uses S, not its own initial.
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
        // geometry() is in the parent's coordinates and rect() in the bar's own, so this check
        // needs the button to be a direct child of the bar.
        EXPECT_TRUE(bar->rect().contains(button->geometry())) << "inside the bar";
        EXPECT_GE(button->width(), button->sizeHint().width()) << "caption not squeezed";
        EXPECT_GE(button->height(), button->sizeHint().height()) << "caption not clipped at the bottom";
        EXPECT_EQ(button->shortcut(), QKeySequence(Qt::ALT | m.letter));

        // Shortcuts go to the active window, and activation comes back as an event after the last menu
        // closed: the key is pressed once the window is active again.
        window->activateWindow();
        // Waits up to 5 s until no popup is left open and the main window is active, so the Alt
        // key reaches it.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return !QApplication::activePopupWidget() && QApplication::activeWindow() == window;
        }, 5000));
        QString opened;
        // The callback records the object name of the popup that opens.
        const QPointer<QTimer> watch = onNextModal([&](QWidget* popup) { opened = popup->objectName(); });
        QTest::keyClick(window, m.letter, Qt::AltModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 5000));
        // Deleting the timer stops the watch. If it has already been deleted, the QPointer holds
        // null and delete does nothing.
        delete watch.data();
        EXPECT_EQ(opened, QLatin1String(m.menu));
    }
}

TEST_F(MainWindowMenusTest, MenuButtonLosesItsFrameWhenTheMenuCloses)
{
    QToolButton* button = child<QToolButton>(*window, "helpMenuButton");
    QCursor::setPos(window->mapToGlobal(QPoint(200, 300)));  // away from the bar
    // Cursor away from the bar and the under-mouse flag set: only the menu closing can clear the
    // flag.
    button->setAttribute(Qt::WA_UnderMouse, true);           // as when the button was clicked
    onNextModal([](QWidget*) {});
    button->showMenu();
    // Once the menu is gone, the button must be neither marked under the mouse nor down, so it is
    // drawn without a frame.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !button->testAttribute(Qt::WA_UnderMouse) && !button->isDown(); }, 5000));
}

TEST_F(MainWindowMenusTest, VersionBoxFromBothWindowsCentresOnTheMainWindow)
{
    QString title;
    QPoint offset;
    // Records the title only when the shown window is a VersionBox, and its centre's offset from
    // the main window's centre.
    const auto look = [&](QWidget* shown) {
        title = qobject_cast<VersionBox*>(shown) ? shown->windowTitle() : QString();
        offset = shown->geometry().center() - window->geometry().center();
    };
    onNextModal(look);
    action("versionAction")->trigger();
    EXPECT_EQ(title, QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"));
    EXPECT_LE(offset.manhattanLength(), 8);

    title.clear();
    QWidget* parent = nullptr;
    // The outer callback handles the history window. The nested onNextModal, registered before the
    // version action is triggered, handles the version box opened from it.
    onNextModal([&](QWidget* history) {
        // Away from the main window, so that the two centres differ.
        history->move(history->pos() + QPoint(160, 120));
        onNextModal([&](QWidget* shown) {
            look(shown);
            parent = shown->parentWidget();
        });
        qobject_cast<HistoryWindow*>(history)->actions().versionInfo->trigger();
    });
    action("historyAction")->trigger();
    EXPECT_EQ(title, QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"));
    EXPECT_LE(offset.manhattanLength(), 8) << "centred on the main window";
    // The box is centred on the main window yet parented to the history window, so it is modal
    // over that window.
    EXPECT_TRUE(qobject_cast<HistoryWindow*>(parent)) << "modal over the history window";
}

// With automatic boxes and a preset answer, the question returns Yes. Each shown box is recorded
// as "caption: text", with questions under the confirmation caption.
TEST_F(MainWindowMenusTest, QuestionsWithEitherDefaultAndErrorsUnderAGivenCaption)
{
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    EXPECT_TRUE(MessageBox::questionDefaultYes(window, "投稿した掲示板を開きますか？"));
    MessageBox::error(window, QStringLiteral("ケストリン"), "送信できません。");
    // An Error's second part is not in the recorded message; it goes to the recorded details.
    MessageBox::error(window, QStringLiteral("ケストリン"), Error{"送信できません。", "connection refused"});
    EXPECT_EQ(MessageBox::shownMessages(), (QStringList{"確認: 投稿した掲示板を開きますか？", "ケストリン: 送信できません。",
                                                        "ケストリン: 送信できません。"}));
    EXPECT_EQ(MessageBox::shownDetails().last(), "connection refused");
}

} // namespace
