/*
 * Tests BackgroundTask, which runs a work function on another thread with a std::stop_token. It
 * hands the work's return value to a done callback that is delivered on the owner QObject's
 * thread. The tests drive the event loop with processEventsUntil to receive those reports. They
 * check stopping by request and by destroying the task, in which case the report is dropped.
 */
#include "support/BackgroundTask.h"

#include "../testsupport/EventLoop.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>

namespace {

class BackgroundTaskTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { coreApplication(); }

    QObject owner;
};

// Blocks until asked to stop; what a request to a silent host does with its stop callback.
bool waitForStop(const std::stop_token& stop)
{
    // Registers a stop callback that sets the flag, then polls every millisecond. It returns true
    // only once a stop is requested, and at once if one already was, since std::stop_callback runs
    // immediately in that case.
    std::atomic<bool> stopped{false};
    const std::stop_callback onStop(stop, [&] { stopped = true; });
    while (!stopped)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

TEST_F(BackgroundTaskTest, ResultArrivesOnTheOwnersThreadAfterTheCallReturns)
{
    BackgroundTask task;
    QThread* workThread = nullptr;
    QThread* doneThread = nullptr;
    std::optional<int> result;
    task.start(
        &owner,
        [&](std::stop_token) {
            workThread = QThread::currentThread();
            return 42;
        },
        [&](int value) {
            doneThread = QThread::currentThread();
            result = value;
        });
    // isRunning holds from start until the result has been delivered, as the check after the
    // report confirms.
    EXPECT_TRUE(task.isRunning());
    ASSERT_TRUE(processEventsUntil([&] { return result.has_value(); }, 5000));
    EXPECT_EQ(*result, 42);
    EXPECT_FALSE(task.isRunning());
    EXPECT_NE(workThread, QThread::currentThread());
    EXPECT_EQ(doneThread, QThread::currentThread());

    // The same task runs the next piece of work.
    bool second = false;
    // Work that returns nothing is paired with a done callback that takes no argument.
    task.start(&owner, [](std::stop_token) {}, [&] { second = true; });
    ASSERT_TRUE(processEventsUntil([&] { return second; }, 5000));
}

TEST_F(BackgroundTaskTest, RequestStopEndsTheWorkAndTheReportStillComes)
{
    BackgroundTask task;
    std::optional<bool> stopped;
    task.start(&owner, waitForStop, [&](bool value) { stopped = value; });
    // The stop is requested right after start, possibly before the work runs; waitForStop then
    // returns at once and the report still carries true.
    task.requestStop();
    ASSERT_TRUE(processEventsUntil([&] { return stopped.has_value(); }, 5000));
    EXPECT_TRUE(*stopped);
}

// The owner going away stops the work and waits for it; its report is dropped, even when it was
// already queued.
TEST_F(BackgroundTaskTest, DestructionStopsJoinsAndDropsTheReport)
{
    bool reported = false;
    std::atomic<bool> workEnded{false};
    {
        BackgroundTask task;
        task.start(
            &owner,
            [&](std::stop_token stop) {
                waitForStop(stop);
                workEnded = true;
            },
            [&] { reported = true; });
    }
    // The destructor returned only after the work had ended, so it both requested the stop and
    // joined the thread.
    EXPECT_TRUE(workEnded) << "joined before the task was gone";

    {
        BackgroundTask task;
        std::atomic<bool> done{false};
        task.start(&owner, [&](std::stop_token) { done = true; }, [&] { reported = true; });
        // Spins until the work has finished, so its report is most likely already posted when the
        // task is destroyed.
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    // Both passes deliver whatever was posted to this thread, yet the report must not arrive.
    EXPECT_FALSE(reported);
}

} // namespace
