/*
 * Tests FileLock, a lock on a file such as a folder's .lock with a wait limit. It is tried against
 * another holder in the same process, a forked child, a dead child and a moved-from object. The
 * last test has two forked children each increment a counter in one IniFile under the lock.
 */
#include "support/FileLock.h"
#include "support/IniFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Runs `body` in a forked child and returns its exit status (or -1 when it did not exit).
template <typename Body> pid_t forkChild(Body body)
{
    const pid_t pid = ::fork();
    // The child leaves through _exit with the body's value, which skips exit handlers and the test
    // framework's teardown in the forked copy.
    if (pid == 0)
        ::_exit(body());
    return pid;
}

int waitExit(pid_t pid)
{
    int status = 0;
    // A failed wait, or a child ended by a signal, gives -1 rather than an exit code.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

TEST(FileLock, ExcludesOtherHoldersUntilReleased)
{
    QTemporaryDir dir;
    const QString path = FileLock::lockFileFor(dir.path() + "/");
    // Given a folder path with a trailing slash, lockFileFor names the .lock file inside that
    // folder.
    EXPECT_EQ(path, dir.path() + "/.lock");

    FileLock first;
    ASSERT_TRUE(first.lock(path, 0ms));
    EXPECT_TRUE(first.isLocked());

    // flock belongs to the open file, so a second object in the same process waits too.
    FileLock second;
    const auto started = std::chrono::steady_clock::now();
    const Status waited = second.lock(path, 50ms);
    EXPECT_FALSE(waited);
    // With a 50 ms limit, the lock waits out the whole limit before it fails.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);
    if (!waited) {
        EXPECT_TRUE(waited.error().message.contains(QDir::toNativeSeparators(path)));
        EXPECT_FALSE(waited.error().detail.isEmpty());
    }

    // Moving hands over the held lock: the moved-from object reports unlocked, and the lock stays
    // held until moved.unlock().
    FileLock moved = std::move(first);
    EXPECT_FALSE(first.isLocked());
    EXPECT_FALSE(second.lock(path, 0ms));
    moved.unlock();
    EXPECT_TRUE(second.lock(path, 0ms));
}

TEST(FileLock, DeadHolderNeverBlocks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(".lock");
    int ready[2];
    // The pipe tells the parent that the child holds the lock, so the parent never tests before
    // the lock is taken.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = forkChild([&] {
        FileLock lock;
        if (!lock.lock(path, 0ms))
            return 1;
        (void)!::write(ready[1], "x", 1);
        ::pause();
        return 0;
    });
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);

    FileLock lock;
    EXPECT_FALSE(lock.lock(path, 0ms));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Killing the child closes its open files and the kernel drops its lock, so this wait succeeds
    // well within the second.
    EXPECT_TRUE(lock.lock(path, 1000ms));
}

TEST(FileLock, UnreachableLockFileFails)
{
    QTemporaryDir dir;
    FileLock lock;
    const Status locked = lock.lock(dir.filePath("no/such/folder/.lock"), 0ms);
    ASSERT_FALSE(locked);
    EXPECT_FALSE(lock.isLocked());
    EXPECT_FALSE(locked.error().detail.isEmpty());
}

// Two processes incrementing one value by read-modify-write of the whole file: without
// the lock increments are lost.
TEST(FileLock, ReadModifyWriteFromTwoProcessesLosesNothing)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("Kestrin.ini");
    const QString lockPath = dir.filePath(".lock");
    // With 150 rounds in each child, any lost update shows as a final count below 300.
    constexpr int kRounds = 150;

    auto worker = [&] {
        for (int i = 0; i < kRounds; ++i) {
            FileLock lock;
            if (!lock.lock(lockPath))
                return 1;
            IniFile file(ini);
            if (!file.load())
                return 2;
            // The read, the increment and the save all happen while this round's lock is held.
            file.writeInteger(u"COUNT", u"N", file.readInteger(u"COUNT", u"N", 0) + 1);
            if (!file.save())
                return 3;
        }
        return 0;
    };
    const pid_t a = forkChild(worker);
    const pid_t b = forkChild(worker);
    EXPECT_EQ(waitExit(a), 0);
    EXPECT_EQ(waitExit(b), 0);

    IniFile result(ini);
    ASSERT_TRUE(result.load());
    EXPECT_EQ(result.readInteger(u"COUNT", u"N", 0), 2 * kRounds);
}
