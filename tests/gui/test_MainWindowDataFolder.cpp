#include "app/AppController.h"
#include "gui/PostingWindow.h"
#include "support/FileLock.h"
#include "support/IniFile.h"

#include "MainWindowFixture.h"
#include "../testsupport/DrivenClock.h"
#include "../testsupport/LoopbackListener.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

using MainWindowDataFolderTest = MainWindowFixture;

// A command-line run holding the data folder makes a save wait: the window keeps painting, says that it
// waits and takes no input, and the save goes through once the lock is free. Both kinds of save:
// settings and history.
TEST_F(MainWindowDataFolderTest, SavesWaitForTheDataFolderWithoutFreezing)
{
    const AppPaths& paths = start->session.startup().paths;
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
        auto held = std::make_unique<FileLock>();
        ASSERT_TRUE(held->lock(paths.lockFile));
        const QString before = status->text();
        MessageBox::shownMessages().clear();
        command.run();

        ASSERT_TRUE(start->controller.isWaitingForDataFolder());
        EXPECT_EQ(status->text(), AppController::kMessageWaitingForDataFolder.toString());
        keepPicture(*window, "main-waiting-for-data-folder");
        // Enter in the URL box would ask whether to start.
        QTest::keyClick(child<QComboBox>(*window, "urlBox")->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(MessageBox::shownMessages().size(), command.boxes) << "no input while the save waits";

        held.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !start->controller.isWaitingForDataFolder(); }, 20000));
        EXPECT_EQ(status->text(), before);
        EXPECT_EQ(MessageBox::shownMessages().size(), command.boxes)
            << MessageBox::shownMessages().join('\n').toStdString();
    }
    IniFile ini(paths.settingsFile);
    ASSERT_TRUE(ini.load());
    EXPECT_TRUE(ini.readString(u"SPEED", u"MAXKBPS").isEmpty());
}

// A timer series that falls due in the middle of a post or of a save waiting for the data folder starts
// no measurement then; it starts once the post or the save is over.
TEST_F(MainWindowDataFolderTest, TimerSeriesDueDuringAPostOrAWaitStartsAfterIt)
{
    DrivenClock clock;
    Clock::setInstance(&clock);
    const AppPaths& paths = start->session.startup().paths;
    LoopbackListener silent;  // a board that never answers
    start->session.settings().servers.boardHost = silent.url("https");
    std::unique_ptr<FileLock> held;

    const auto fillAndPost = [&] {
        window->openPosting("2022/07/07 (木) 21:05:33,192.0.2.10,31457280,byte,81234.567,Kbps,79.331,Mbps,0");
        PostingWindow* posting = window->postingWindow();
        child<QLineEdit>(*posting, "name")->setText("山田");
        child<QComboBox>(*posting, "prefecture")->setCurrentIndex(7);
        child<QComboBox>(*posting, "lineKind")->setEditText("FTTH");
        child<QComboBox>(*posting, "speedPlan")->setEditText("1G");
        child<QComboBox>(*posting, "provider")->setEditText("A");
        child<QLineEdit>(*posting, "password")->setText("pw");
        MessageBox::setNextAnswer(MessageBox::Answer::Yes);
        child<QPushButton>(*posting, "postOnly")->click();
        ASSERT_TRUE(posting->isPosting());
    };
    const struct
    {
        const char* during;
        std::function<void()> begin;
        std::function<void()> end;
    } cases[] = {
        {"a post",
         fillAndPost,
         [&] {
             window->postingWindow()->cancel();
             window->postingWindow()->hide();
         }},
        {"a save waiting for the data folder",
         [&] {
             held = std::make_unique<FileLock>();
             ASSERT_TRUE(held->lock(paths.lockFile));
             action("clearBestAction")->trigger();
             ASSERT_TRUE(start->controller.isWaitingForDataFolder());
         },
         [&] { held.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.during);
        int seriesStarts = 0;
        const QMetaObject::Connection counting =
            QObject::connect(&window->timer(), &TimerMeasurement::seriesStarted, [&] { ++seriesStarts; });
        clock.now = 1000;
        window->timer().dialogClosed(TimerMeasurement::ResultOn, 30, 1);
        c.begin();
        if (HasFatalFailure())
            break;

        QLabel* timerStatus = child<QLabel>(*window, "timerStatus");
        clock.now = window->timer().countdownStartMs() + 30 * 60'000;
        // The tick that finds the series due shows the end of the countdown and starts nothing.
        EXPECT_TRUE(QTest::qWaitFor([&] { return timerStatus->text().contains("00:00:00"); }, 5000));
        clock.now += 1000;
        QSignalSpy laterTick(&window->timer(), &TimerMeasurement::seriesStarted);
        EXPECT_FALSE(laterTick.wait(3 * TimerMeasurement::kTickMs));
        EXPECT_EQ(seriesStarts, 0);
        EXPECT_FALSE(window->run().busy());

        c.end();
        EXPECT_TRUE(QTest::qWaitFor([&] { return seriesStarts == 1; }, 20000));
        // The series measures the URL box's target; here nothing answers, and the timer switches off.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->timer().isOn() && !window->run().busy(); }, 20000));
        QObject::disconnect(counting);
    }
    Clock::setInstance(nullptr);
}

} // namespace
