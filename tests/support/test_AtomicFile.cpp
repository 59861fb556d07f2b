#include "support/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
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
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Kestrin.hist")});
}

TEST(AtomicFile, FolderThatIsAFileFailsWithTheName)
{
    QTemporaryDir dir;
    const QString notAFolder = dir.filePath(QStringLiteral("plain"));
    ASSERT_TRUE(writeFileAtomically(notAFolder, "x"));
    QString error;
    EXPECT_FALSE(writeFileAtomically(notAFolder + QStringLiteral("/PC.DAT"), "new", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("PC.DAT"))) << error.toStdString();
    EXPECT_EQ(readAll(notAFolder), QByteArray("x"));
}

TEST(AtomicFile, FailureLeavesTheOldFileAndNamesIt)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString path = folder + QStringLiteral("/URL.DAT");
    ASSERT_TRUE(writeFileAtomically(path, "old"));
    // A folder without write permission refuses the temporary file.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    if (QFileInfo(folder).isWritable())
        GTEST_SKIP() << "running with rights that ignore folder permissions";

    QString error;
    EXPECT_FALSE(writeFileAtomically(path, "new", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("URL.DAT"))) << error.toStdString();
    EXPECT_EQ(readAll(path), QByteArray("old"));
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace
