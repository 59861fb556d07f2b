/*
 * Tests writeFileAtomically and readWholeFile. These return a Status or Result whose error carries
 * a message naming the file and a detail holding the system's text for the cause. The first tests
 * check content, permissions, symbolic links and unusable paths inside a temporary folder. The
 * last test stages a real refusal in a forked child through the privatemounts helpers: no write
 * permission, a read-only file system or a full one. It checks that the old file and the folder's
 * listing stay exactly as they were. A case the machine cannot stage returns a skip-marked reason
 * instead of failing.
 */
#include "support/AtomicFile.h"

#include "../testsupport/PrivateMounts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A failed open is recorded as a test failure, and the read that follows then yields an empty
// array.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Lists every entry, hidden ones included, sorted by name, so a temporary file left beside the
// target shows up in the comparisons.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(AtomicFile, NewFileIsPrivateAndReplacingKeepsPermissions)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Kestrin.hist"));
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto groupBits = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup;
    const auto otherBits = QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

    ASSERT_TRUE(writeFileAtomically(path, "first"));
    EXPECT_EQ(readAll(path), QByteArray("first"));
    EXPECT_EQ(QFile::permissions(path) & (groupBits | otherBits), QFileDevice::Permissions());
    EXPECT_TRUE((QFile::permissions(path) & ownerOnly) == ownerOnly);

    // The user may have widened the permissions on purpose; a rewrite keeps them.
    ASSERT_TRUE(QFile::setPermissions(path, ownerOnly | QFileDevice::ReadGroup));
    ASSERT_TRUE(writeFileAtomically(path, "second"));
    EXPECT_EQ(readAll(path), QByteArray("second"));
    EXPECT_TRUE(QFile::permissions(path) & QFileDevice::ReadGroup);

    ASSERT_TRUE(writeFileAtomically(path, QByteArray()));
    EXPECT_EQ(QFileInfo(path).size(), 0);
    // After three writes the folder holds only the target, so no temporary file survived any of
    // them.
    EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("Kestrin.hist")});
}

TEST(AtomicFile, SymbolicLinkStaysAndItsTargetIsReplaced)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("elsewhere.ini"));
    const QString link = dir.filePath(QStringLiteral("Kestrin.ini"));
    ASSERT_TRUE(writeFileAtomically(target, "old"));
    ASSERT_TRUE(QFile::link(target, link));

    // Writing through the link replaces the file it points to; the link must remain a link and not
    // be overwritten by a regular file.
    ASSERT_TRUE(writeFileAtomically(link, "new"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(target), QByteArray("new"));
}

TEST(AtomicFile, PathThatCannotHoldAFileFailsWithTheNameAndTheCause)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain"));
    ASSERT_TRUE(writeFileAtomically(plain, "x"));
    const QString folder = dir.filePath(QStringLiteral("Kestrin.hist"));
    ASSERT_TRUE(QDir().mkdir(folder));

    // Each path fails for its own reason: the first uses a file as its folder, the second names an
    // existing folder as the file.
    const struct
    {
        QString path;
        int cause;
    } cases[] = {
        {plain + QStringLiteral("/PC.DAT"), ENOTDIR},  // its folder is a file
        {folder, EISDIR},                             // it is a folder
    };
    for (const auto& c : cases) {
        const Status status = writeFileAtomically(c.path, "new");
        ASSERT_FALSE(status.ok()) << c.path.toStdString();
        EXPECT_TRUE(status.error().message.contains(QFileInfo(c.path).fileName())) << status.error().message.toStdString();
        // The detail must equal the text std::system_category gives for the expected errno, so the
        // cause is reported exactly and not just as any failure.
        EXPECT_EQ(status.error().detail.toStdString(), std::system_category().message(c.cause));
    }
    // Neither failure may touch what was there: "plain" still holds "x", the folder is still a
    // folder, and no temporary file is left behind.
    EXPECT_EQ(readAll(plain), QByteArray("x"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(entriesOf(dir.path()), (QStringList{QStringLiteral("Kestrin.hist"), QStringLiteral("plain")}));
}

TEST(AtomicFile, ReadingNamesTheFileAndTheCause)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("URL.DAT"));
    const Result<QByteArray> missing = readWholeFile(path);
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().message.contains(QStringLiteral("URL.DAT")));
    // A missing file fails with its name in the message and some cause in the detail; the exact
    // errno text is not compared here.
    EXPECT_FALSE(missing.error().detail.isEmpty());

    // The CR LF pair comes back unchanged, so neither the write nor the read translates line
    // endings.
    ASSERT_TRUE(writeFileAtomically(path, "a\r\nb"));
    const Result<QByteArray> read = readWholeFile(path);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, QByteArray("a\r\nb"));
}

// --- Refused writes: each case runs in a forked child, which may give up root or mount file
// systems of its own without touching the test process or the machine.

using namespace privatemounts;

// Root ignores folder permissions: the child becomes an ordinary user ("nobody") who owns the folder.
std::string becomeOrdinaryUser(const QTemporaryDir& dir, const QString& folder, const QString& path)
{
    // Without root nothing changes and the empty string means staged, because folder permissions
    // already bind an ordinary user.
    if (::geteuid() != 0)
        return {};
    constexpr uid_t nobody = 65534;
    // The temporary folder, the data folder and the file all go to uid and gid 65534, so the user
    // the child becomes owns them and can still change their mode.
    for (const QString& p : {dir.path(), folder, path})
        if (::chown(QFile::encodeName(p).constData(), nobody, nobody) != 0)
            return std::string("chown failed: ") + std::strerror(errno);
    // Supplementary groups and the group id are dropped before the user id, since after setuid the
    // process may no longer change them. A failure here is a skip, not a test failure.
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
        return std::string(skipMark) + "cannot give up root (" + std::strerror(errno) + ")";
    return {};
}

// One way to make the second write fail with a known errno; name labels both the trace and the
// skip line.
struct Refusal
{
    const char* name;
    // The errno whose system message the failed write's detail must equal.
    int cause;
    // Makes `folder` refuse the next write of `path` (which holds "old"); "" or what went wrong.
    std::function<std::string(const QTemporaryDir& dir, const QString& folder, const QString& path)> stage;
    // Runs before "old" is written, where the folder must be a file system of its own.
    std::function<std::string(const QString& folder)> mountFirst;
};

TEST(AtomicFile, FailureLeavesTheOldFileAndNamesIt)
{
    // 64 KiB of 'n' differs in size from "old", so a partly or fully replaced file shows in the
    // byte count reported below.
    const QByteArray newBytes(64 * 1024, 'n');
    const Refusal refusals[] = {
        {"folder without write permission", EACCES,
         [](const QTemporaryDir& dir, const QString& folder, const QString& path) {
             const std::string became = becomeOrdinaryUser(dir, folder, path);
             if (!became.empty())
                 return became;
             ::chmod(QFile::encodeName(folder).constData(), 0500);
             // Mode 0500 keeps read and search for the owner but not write. If the process can
             // still write, it holds rights that override modes, and the case is skipped rather
             // than passed.
             return ::access(QFile::encodeName(folder).constData(), W_OK) == 0
                        ? std::string(skipMark) + "running with rights that ignore folder permissions"
                        : std::string();
         },
         {}},
        {"read-only file system", EROFS,
         [](const QTemporaryDir&, const QString& folder, const QString&) {
             const std::string entered = enterPrivateMounts();
             // The read-only remount comes after "old" is written and is done within the child's
             // own mounts, so the machine's file systems stay writable.
             return entered.empty() ? remountReadOnly(folder) : entered;
         },
         {}},
        {"full file system", ENOSPC,
         [](const QTemporaryDir&, const QString& folder, const QString&) { return fill(folder); },
         [](const QString& folder) {
             const std::string entered = enterPrivateMounts();
             // The 256k tmpfs is mounted before "old" is written because a mount over the folder
             // would hide a file written beneath it; stage then calls fill on it.
             return entered.empty() ? mountTmpfs(folder, "256k") : entered;
         }},
    };

    // Counts the cases that returned a skip mark; only when all of them skip is the whole test
    // reported as skipped.
    int skipped = 0;
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("data"));
        ASSERT_TRUE(QDir().mkdir(folder));
        const QString path = folder + QStringLiteral("/URL.DAT");

        // The child's string is the verdict: empty for success, a skip-marked reason, or failure
        // lines gathered so that every check is reported at once.
        const std::string outcome = inChild([&]() -> std::string {
            if (refusal.mountFirst) {
                const std::string mounted = refusal.mountFirst(folder);
                if (!mounted.empty())
                    return mounted;
            }
            if (!writeFileAtomically(path, "old"))
                return "the old file could not be written";
            const std::string staged = refusal.stage(dir, folder, path);
            if (!staged.empty())
                return staged;
            // The snapshot is taken after staging, so files made by staging itself do not count,
            // and any temporary file left by the failed write does.
            const QStringList before = entriesOf(folder);

            const Status status = writeFileAtomically(path, newBytes);
            std::string failures;
            if (status.ok())
                return "the write was reported as done";
            if (!status.error().message.contains(QStringLiteral("URL.DAT")))
                failures += "message without the file name: " + status.error().message.toStdString() + "\n";
            if (status.error().detail.toStdString() != std::system_category().message(refusal.cause))
                failures += "cause: " + status.error().detail.toStdString() + "\n";
            // The file must still hold exactly "old"; the size reported tells an emptied file (0
            // bytes) from a partly or fully replaced one.
            if (readAll(path) != "old")
                failures += "old file changed to " + std::to_string(readAll(path).size()) + " bytes\n";
            if (entriesOf(folder) != before)
                failures += "left over: " + entriesOf(folder).join(QLatin1Char(' ')).toStdString() + "\n";
            return failures;
        });

        if (isSkip(outcome)) {
            // Prints the reason without its leading skip mark and goes on to the next refusal.
            std::fprintf(stderr, "[  SKIPPED ] %s: %s\n", refusal.name, outcome.c_str() + sizeof skipMark - 1);
            ++skipped;
            continue;
        }
        EXPECT_EQ(outcome, "");
    }
    if (skipped == static_cast<int>(std::size(refusals)))
        GTEST_SKIP() << "this machine can stage none of the refusals";
}

}  // namespace
