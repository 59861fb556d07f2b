/*
 * Tests that an AppSession starts despite unusable files: each test builds options in a fresh
 * temporary folder, starts one or more sessions and checks the user agent, the warnings, the fixed
 * targets and the files left on disk. Problems with files become warnings, each with the program's
 * message and a detail naming the file. The history test runs a session twice against the same
 * folder, and starting must leave the history file untouched.
 */
#include "app/AppSession.h"

#include "../testsupport/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Only the program folder is created here; the data folder below "appdata" is not made by this
// helper.
Startup::Options optionsIn(const QTemporaryDir& dir)
{
    Startup::Options options;
    options.programFolder = dir.filePath("program");
    options.appDataFolder = dir.filePath("appdata");
    options.productVersion = "1.55.0.0";
    options.arguments = {"kestrin"};
    QDir().mkpath(options.programFolder);
    return options;
}

TEST(AppSession, UserAgentFollowsTheVersion)
{
    QTemporaryDir dir;
    AppSession session(optionsIn(dir), AppSession::FixedTargetSource::BuiltIn);
    EXPECT_EQ(session.userAgent(), QByteArray("Kestrin/1.55"));
    EXPECT_TRUE(session.warnings().isEmpty());
    EXPECT_EQ(session.targets().menuList().names.size(), 5);
}

// Files that cannot be read do not stop the start; each becomes a warning with its cause.
TEST(AppSession, UnreadableFilesBecomeWarnings)
{
    QTemporaryDir dir;
    const QString data = dir.filePath("appdata/Orvane Software/Kestrin64");
    // A folder at each file's path makes both files unreadable without changing permissions, so at
    // least two warnings are expected.
    ASSERT_TRUE(QDir().mkpath(data + "/URL.DAT"));
    ASSERT_TRUE(QDir().mkpath(data + "/Kestrin.ini"));
    AppSession session(optionsIn(dir), AppSession::FixedTargetSource::Later);
    EXPECT_GE(session.warnings().size(), 2);
    // The program's message, and the file with the cause as detail: never the cause in the message's place.
    bool settingsWarned = false;
    for (const Error& warning : session.warnings()) {
        EXPECT_FALSE(warning.message.isEmpty());
        EXPECT_FALSE(warning.detail.isEmpty()) << warning.message.toStdString();
        if (warning.message == SettingsFile::kReadFailed) {
            settingsWarned = true;
            EXPECT_TRUE(warning.detail.contains("Kestrin.ini")) << warning.detail.toStdString();
        }
    }
    EXPECT_TRUE(settingsWarned);
    EXPECT_TRUE(session.targets().menuList().names.isEmpty()) << "the window fetches them later";
    // The settings path is still a folder, so the save must fail with the write message.
    const Status saved = session.saveSettings("x", {});
    ASSERT_FALSE(saved) << "a settings file that is a folder cannot be written";
    EXPECT_EQ(saved.error().message, SettingsFile::kWriteFailed);
    EXPECT_TRUE(saved.error().detail.contains("Kestrin.ini")) << saved.error().detail.toStdString();
}

// Starting reads the history and writes no file, also when the history is damaged; a history path that
// is a folder is a warning.
TEST(AppSession, StartWritesNoHistoryFile)
{
    QTemporaryDir dir;
    QString historyFile;
    {
        // This session only supplies the history path; its scope ends before the file is damaged.
        AppSession first(optionsIn(dir), AppSession::FixedTargetSource::BuiltIn);
        historyFile = first.startup().paths.historyFile;
    }
    // Three hundred repeated bytes with one changed byte, which the store is expected to report as
    // damaged.
    QByteArray damaged(300, '\x5a');
    damaged[3] = '\x01';
    ASSERT_TRUE(testfiles::writeAll(historyFile, damaged));
    // The time and the folder listing show afterwards that starting neither rewrote the file nor
    // left a new file beside it.
    const QDateTime written = QFileInfo(historyFile).lastModified();
    const QStringList before = QDir(QFileInfo(historyFile).path()).entryList(QDir::Files | QDir::Hidden);
    {
        AppSession session(optionsIn(dir), AppSession::FixedTargetSource::BuiltIn);
        EXPECT_TRUE(session.store().history().loadedDamaged());
    }
    EXPECT_EQ(testfiles::readAll(historyFile), damaged);
    EXPECT_EQ(QFileInfo(historyFile).lastModified(), written);
    EXPECT_EQ(QDir(QFileInfo(historyFile).path()).entryList(QDir::Files | QDir::Hidden), before);

    ASSERT_TRUE(QFile::remove(historyFile));
    // A folder with the history file's name replaces the file.
    ASSERT_TRUE(QDir().mkpath(historyFile));
    AppSession withFolder(optionsIn(dir), AppSession::FixedTargetSource::BuiltIn);
    EXPECT_FALSE(withFolder.warnings().isEmpty()) << "a history path that is a folder is an error";
}

} // namespace
