#pragma once

#include "gui/MainWindow.h"
#include "gui/MessageBox.h"

#include "GuiTestApp.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Runs `step` on the next modal window or pop-up that opens, then closes it. The watch ends with that
// window; delete the returned timer to end it sooner.
inline QPointer<QTimer> onNextModal(std::function<void(QWidget*)> step)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, step] {
        QWidget* shown = QApplication::activePopupWidget();
        if (!shown)
            shown = QApplication::activeModalWidget();
        if (!shown)
            return;
        poll->stop();
        poll->deleteLater();
        step(shown);
        shown->close();
    });
    poll->start(10);
    return poll;
}

// A program started in a folder of its own, its main window shown. Message boxes answer by themselves.
class MainWindowFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { guiApplication(); }

    void SetUp() override
    {
        MessageBox::setAutomatic(true);
        MessageBox::shownMessages().clear();
        MessageBox::shownDetails().clear();
        ASSERT_TRUE(folder.isValid());
        // Loopback ports nobody listens on: nothing here may reach the network.
        start = std::make_unique<TestStart>(folder.path(), TestServers{"https://127.0.0.1:9", "http://127.0.0.1:9", {}});
        window = &start->window;
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    QString dataFolder() { return start->session.startup().paths.dataFolder; }
    QAction* action(const char* name) { return window->findChild<QAction*>(QLatin1String(name)); }

    QTemporaryDir folder;
    std::unique_ptr<TestStart> start;
    MainWindow* window = nullptr;
};
