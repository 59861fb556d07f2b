#include "app/BackgroundSave.h"
#include "app/SettingsFile.h"

#include "../testsupport/EventLoop.h"

#include "support/FileLock.h"

#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace {

// While another holder keeps the data folder's lock, a settings save waits on its helper thread: the
// main thread keeps handling events, the window is told that it waits, and the save completes once the
// lock is free.
TEST(BackgroundSave, WaitsForTheLockWithoutBlockingTheMainThread)
{
    coreApplication();
    QTemporaryDir dir;
    const QString lockFile = dir.filePath(".lock");
    const QString iniFile = dir.filePath("Kestrin.ini");
    FileLock held;
    ASSERT_TRUE(held.lock(lockFile));

    BackgroundSave save;
    int waits = 0;
    std::optional<Status> result;
    QObject::connect(&save, &BackgroundSave::waiting, [&] { ++waits; });
    QObject::connect(&save, &BackgroundSave::finished, [&](const Status& status) { result = status; });
    Settings settings;
    settings.url = "http://h/a.jpg";
    ASSERT_TRUE(save.start([&] { return SettingsFile(iniFile, lockFile).save(settings); }));
    EXPECT_FALSE(save.start([] { return Status{}; })) << "one save at a time";

    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);
    ASSERT_TRUE(processEventsUntil([&] { return waits > 0; }, 5000));
    EXPECT_FALSE(result);
    EXPECT_GT(ticks, 5) << "the main thread kept running";

    held.unlock();
    ASSERT_TRUE(processEventsUntil([&] { return result.has_value(); }, 15000));
    EXPECT_TRUE(result->ok()) << result->error().text().toStdString();
    EXPECT_FALSE(save.running());
    Settings loaded;
    ASSERT_TRUE(SettingsFile(iniFile).load(loaded).ok());
    EXPECT_EQ(loaded.url, "http://h/a.jpg");
}

// A lock that stays held fails the save loudly, with the lock as the cause.
TEST(BackgroundSave, LockThatStaysHeldFailsWithItsCause)
{
    coreApplication();
    QTemporaryDir dir;
    const QString lockFile = dir.filePath(".lock");
    FileLock held;
    ASSERT_TRUE(held.lock(lockFile));
    BackgroundSave save;
    std::optional<Status> result;
    QObject::connect(&save, &BackgroundSave::finished, [&](const Status& status) { result = status; });
    ASSERT_TRUE(save.start([&] {
        FileLock lock;
        QString cause;
        if (!lock.lock(lockFile, std::chrono::milliseconds(500), &cause))
            return Status{Error{"save failed", cause}};
        return Status{};
    }));
    ASSERT_TRUE(processEventsUntil([&] { return result.has_value(); }, 5000));
    ASSERT_FALSE(result->ok());
    EXPECT_FALSE(result->error().detail.isEmpty());
}

} // namespace
