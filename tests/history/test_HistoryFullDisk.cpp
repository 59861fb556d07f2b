#include "HistoryTestFiles.h"

#include "history/HistoryStore.h"

#include "../testsupport/PrivateMounts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace historytest;

namespace {

constexpr int kSkip = 77;

// A save that the file system refuses keeps the old history and names the cause, as the system gives it.
// Each case runs in a forked child with a mount namespace of its own, so its small tmpfs touches nothing
// else; where that is not permitted the case is skipped.
TEST(HistoryFullDisk, RefusedSaveKeepsTheOldFileAndNamesTheCause)
{
    struct Case
    {
        const char* name;
        bool readOnly;
        const char* cause;
    };
    const Case cases[] = {
        {"full disk", false, std::strerror(ENOSPC)},
        {"read-only folder", true, std::strerror(EROFS)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = dir.filePath("data");
        ASSERT_TRUE(QDir().mkpath(folder));
        const std::string cause = c.cause;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (!privatemounts::enterPrivateMounts().empty() || !privatemounts::mountTmpfs(folder, "64k").empty())
                ::_exit(kSkip);
            HistoryStore store = HistoryStore::inFolder(folder);
            store.setLines(kWindowsLines);
            if (!store.save())
                ::_exit(2);
            const QByteArray before = readAll(store.historyFile());
            if (c.readOnly) {
                if (!privatemounts::remountReadOnly(folder).empty())
                    ::_exit(kSkip);
            } else {
                (void)privatemounts::fill(folder);  // a save that still succeeds shows below
            }
            for (int i = 0; i < 2000; ++i)
                store.append(kWindowsLines.at(0));
            const Status saved = store.save();
            if (saved)
                ::_exit(3);
            if (saved.error().message != HistoryStore::kSaveFailed ||
                !saved.error().detail.contains(QString::fromLocal8Bit(cause.c_str())))
                ::_exit(4);
            if (readAll(store.historyFile()) != before)
                ::_exit(5);
            QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
            left.removeAll("Kestrin.hist");
            left.removeAll("filler");
            if (!left.isEmpty())
                ::_exit(6);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == kSkip) {
            std::cout << "[  SKIPPED ] " << c.name << ": no private tmpfs on this machine (needs root)\n";
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "2: first save failed, 3: save reported success, 4: cause missing, 5: old file changed, "
               "6: temporary file left";
    }
}

} // namespace
