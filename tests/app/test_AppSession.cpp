#include "app/AppSession.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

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
    ASSERT_TRUE(QDir().mkpath(data + "/URL.DAT"));
    ASSERT_TRUE(QDir().mkpath(data + "/Kestrin.ini"));
    AppSession session(optionsIn(dir), AppSession::FixedTargetSource::Later);
    EXPECT_GE(session.warnings().size(), 2);
    for (const Error& warning : session.warnings())
        EXPECT_FALSE(warning.message.isEmpty());
    EXPECT_TRUE(session.targets().menuList().names.isEmpty()) << "the window fetches them later";
    EXPECT_FALSE(session.saveSettings("x", {})) << "a settings file that is a folder cannot be written";
}

} // namespace
