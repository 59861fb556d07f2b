/*
 * Tests takeWorkingCopy, which writes the window's edited list back to the history under a lock
 * file while keeping lines another store appended in the meantime. Each test has a fresh temporary
 * folder and a window store. A second store on the same folder plays the command-line run.
 * onDisk() reloads through a new store so that checks see only what was written.
 */
#include "history/HistoryStore.h"

#include "support/FileLock.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class WorkingCopyTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Declared after dir, so the folder's path exists when this path is built.
    QString lockFile = QDir(dir.path()).filePath(QStringLiteral(".lock"));
    HistoryStore window = HistoryStore::inFolder(dir.path());

    QStringList onDisk() const
    {
        HistoryStore again = HistoryStore::inFolder(dir.path());
        EXPECT_TRUE(again.load());
        return again.lines();
    }
};

} // namespace

TEST_F(WorkingCopyTest, KeepsLinesAppendedWhileTheWindowWasOpen)
{
    window.setLines({"one", "two", "two"});
    ASSERT_TRUE(window.save());
    HistoryWorkingList working = HistoryWorkingList(window.lines());

    // A scheduled command-line run appends while the window is open.
    HistoryStore cli = HistoryStore::inFolder(dir.path());
    ASSERT_TRUE(cli.load());
    cli.append("three");
    ASSERT_TRUE(cli.save());

    // Indices 0 and 2 remove "one" and the second "two"; the "three" from cli is not in the
    // working list, yet it must survive.
    working.deleteLines({0, 2});
    PersonalBest best;
    best.dateText = "three";
    const Status taken = window.takeWorkingCopy(working, best, lockFile);
    ASSERT_TRUE(taken) << taken.error().text().toStdString();
    EXPECT_EQ(window.lines(), (QStringList{"two", "three"}));
    EXPECT_EQ(onDisk(), (QStringList{"two", "three"}));
    // best.dateText matches the line "three", which ends up at index 1 of the merged result.
    EXPECT_EQ(best.lineIndex, 1);
}

TEST_F(WorkingCopyTest, WaitsForTheLockAndWritesNothingWithoutIt)
{
    window.setLines({"one", "two"});
    ASSERT_TRUE(window.save());
    HistoryWorkingList working = HistoryWorkingList(window.lines());
    working.clear();

    FileLock other;
    ASSERT_TRUE(other.lock(lockFile));
    PersonalBest best;
    // With the lock held by another FileLock, the 50 ms wait ends in failure, and neither memory
    // nor disk changes.
    const Status taken = window.takeWorkingCopy(working, best, lockFile, 50ms);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().message, "測定履歴を保存できませんでした。");
    EXPECT_FALSE(taken.error().detail.isEmpty());
    EXPECT_EQ(window.lines(), (QStringList{"one", "two"}));
    EXPECT_EQ(onDisk(), (QStringList{"one", "two"}));

    other.unlock();
    // Once the lock is free, the same cleared list goes through and empties the file.
    ASSERT_TRUE(window.takeWorkingCopy(working, best, lockFile, 50ms));
    EXPECT_TRUE(onDisk().isEmpty());
}

TEST_F(WorkingCopyTest, AnEditMadeElsewhereGoesTheSameWay)
{
    window.setLines({"one", "two"});
    ASSERT_TRUE(window.save());
    HistoryStore cli = HistoryStore::inFolder(dir.path());
    ASSERT_TRUE(cli.load());
    cli.append("three");
    ASSERT_TRUE(cli.save());

    PersonalBest best;
    // fromEdit builds the working list from the before and after lists; deleting "two" still keeps
    // cli's "three".
    ASSERT_TRUE(window.takeWorkingCopy(HistoryWorkingList::fromEdit({"one", "two"}, {"one"}), best, lockFile));
    EXPECT_EQ(onDisk(), (QStringList{"one", "three"}));
}
