/*
 * Checks that the deploy files in the source tree pass the tools that will load them:
 * systemd-analyze for the service unit and nginx -t for the site. Each test copies the file into a
 * temporary folder and swaps its installed paths for ones that exist on the build machine. It then
 * runs the tool through run, which collects the merged output and the exit code. A test is skipped
 * when its tool is absent.
 */
#include "server/Certificate.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <string>

#include <unistd.h>

namespace {

QString deployFile(const char* path)
{
    // KESTRIN_SOURCE_DIR is a string literal from the build, joined at compile time with
    // "/deploy/".
    return QStringLiteral(KESTRIN_SOURCE_DIR "/deploy/") + QString::fromLatin1(path);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // The result is empty when the file cannot be opened; callers assert that it is not empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& text)
{
    QFile file(path);
    // A short write or a failed flush also returns false, so a truncated file is never handed to
    // the tool.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size() && file.flush();
}

// What a program printed, with its exit code; "not run" when it cannot start.
std::pair<int, QString> run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // The code is -1 also when the program runs past 60 s.
    if (!process.waitForFinished(60'000))
        return {-1, QStringLiteral("not run: ") + process.errorString()};
    return {process.exitCode(), QString::fromLocal8Bit(process.readAll())};
}

// The unit operators install: systemd must take every line of it (a line it
// cannot parse is only a warning there, and the setting is silently lost).
TEST(Deploy, SystemdUnitVerifiesCleanly)
{
    if (::access("/usr/bin/systemd-analyze", X_OK) != 0)
        GTEST_SKIP() << "systemd-analyze is not installed";
    QTemporaryDir dir;
    QByteArray unit = readAll(deployFile("systemd/kestrin-server@.service"));
    ASSERT_FALSE(unit.isEmpty());
    // verify wants the program to exist: the one just built.
    unit.replace("/usr/local/bin/kestrin-server", KESTRIN_SERVER_BIN);
    // The unit is written under the template name and as instance 1, and the instance file is the
    // one verify checks.
    const QString instance = dir.filePath(QStringLiteral("kestrin-server@1.service"));
    ASSERT_TRUE(writeAll(dir.filePath(QStringLiteral("kestrin-server@.service")), unit));
    ASSERT_TRUE(writeAll(instance, unit));
    const auto [code, output] = run(QStringLiteral("/usr/bin/systemd-analyze"), {QStringLiteral("verify"), instance});
    EXPECT_EQ(code, 0) << output.toStdString();
    // Warnings count as failure: the output must be empty, not only the exit code zero.
    EXPECT_TRUE(output.trimmed().isEmpty()) << output.toStdString();
}

// The nginx site, with a certificate of the test's own, passes nginx's own check.
TEST(Deploy, NginxSiteIsValid)
{
    if (::access("/usr/sbin/nginx", X_OK) != 0)
        GTEST_SKIP() << "nginx is not installed";
    QTemporaryDir dir;
    Certificate certificate;
    std::string error;
    ASSERT_TRUE(certificate.loadOrCreate(dir.path().toStdString(), error)) << error;
    QByteArray site = readAll(deployFile("nginx/kestrin.conf"));
    ASSERT_FALSE(site.isEmpty());
    // Both certificate paths in the site are pointed at the pair just created, so nginx can load
    // them.
    site.replace("/etc/letsencrypt/live/speed.example.jp/fullchain.pem", QByteArray::fromStdString(certificate.certFile()));
    site.replace("/etc/letsencrypt/live/speed.example.jp/privkey.pem", QByteArray::fromStdString(certificate.keyFile()));
    ASSERT_TRUE(writeAll(dir.filePath(QStringLiteral("site.conf")), site));
    // A minimal main config puts the pid and error log in the temporary folder and includes the
    // site inside an http block.
    const QByteArray main = "pid " + dir.filePath(QStringLiteral("nginx.pid")).toUtf8() + ";\nerror_log "
        + dir.filePath(QStringLiteral("error.log")).toUtf8() + ";\nevents {}\nhttp {\n    access_log off;\n    include "
        + dir.filePath(QStringLiteral("site.conf")).toUtf8() + ";\n}\n";
    ASSERT_TRUE(writeAll(dir.filePath(QStringLiteral("nginx.conf")), main));
    // -t only tests the configuration. -p sets the prefix and -e the early error log, so those
    // paths resolve inside the temporary folder.
    const auto [code, output] = run(QStringLiteral("/usr/sbin/nginx"),
                                    {QStringLiteral("-t"), QStringLiteral("-p"), dir.path(), QStringLiteral("-c"),
                                     dir.filePath(QStringLiteral("nginx.conf")), QStringLiteral("-e"),
                                     dir.filePath(QStringLiteral("error.log"))});
    EXPECT_EQ(code, 0) << output.toStdString();
    // Any "[warn]" line fails the test as well.
    EXPECT_FALSE(output.contains(QStringLiteral("[warn]"))) << output.toStdString();
}

} // namespace
