#include "gui/SingleInstance.h"
#include "app/Startup.h"

#include "../testsupport/ChildTests.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The child reads its folders from these; XDG_RUNTIME_DIR and XDG_DATA_HOME point into
// the test's own temporary folder so a real running program is never involved.
constexpr char kRoleEnv[] = "KESTRIN_TEST_INSTANCE_DIR";
constexpr int kExitSecondary = 10;
constexpr int kExitRaised = 20;
constexpr int kExitTimedOut = 30;

QStringList tree(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    return entries;
}

pid_t spawnInstance(const QString& work, const QString& dataHome)
{
    return spawnChildTest("SingleInstanceChild.DISABLED_RunAsProgram",
                          {std::string(kRoleEnv) + "=" + work.toStdString(),
                           "XDG_RUNTIME_DIR=" + (work + "/runtime").toStdString(),
                           "XDG_DATA_HOME=" + dataHome.toStdString()});
}

// Exit code, or -1 when the process did not end within `timeout`.
int waitExit(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(5ms);
    }
}

bool waitForFile(const QString& path, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!QFile::exists(path)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

void killAndReap(pid_t pid)
{
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

} // namespace

// The program's entry in miniature: single-instance check first, the folders only for
// the first instance, then wait for a raise request.
TEST(SingleInstanceChild, DISABLED_RunAsProgram)
{
    const QString work = qEnvironmentVariable(kRoleEnv);
    ASSERT_FALSE(work.isEmpty());
    int argc = 1;
    char name[] = "kestrin";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);

    SingleInstance instance;
    if (instance.start() == SingleInstance::Role::Secondary)
        std::_Exit(kExitSecondary);

    Startup::Options options;
    options.programFolder = work + "/program";
    options.productVersion = "1.55.0.0";
    const Startup::Result started = Startup::run(options);
    (void)started;

    int code = kExitTimedOut;
    QObject::connect(&instance, &SingleInstance::raiseRequested, [&] {
        code = kExitRaised;
        QCoreApplication::quit();
    });
    QTimer::singleShot(20s, [] { QCoreApplication::quit(); });
    QFile ready(work + "/ready");
    ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
    ready.close();
    QCoreApplication::exec();
    std::_Exit(code);
}

TEST(SingleInstance, SecondStartRaisesTheFirstAndEndsWithoutFiles)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    QDir(work.path()).mkdir("runtime");
    QDir(work.path()).mkdir("program");
    QDir(work.path()).mkdir("data1");
    QDir(work.path()).mkdir("data2");

    const pid_t first = spawnInstance(work.path(), work.filePath("data1"));
    ASSERT_GT(first, 0);
    ASSERT_TRUE(waitForFile(work.filePath("ready"), 20s)) << "first instance did not start";
    EXPECT_TRUE(QFile::exists(work.filePath("data1/Orvane Software/Kestrin64/Ver 1.55.0.0")));

    const auto started = std::chrono::steady_clock::now();
    const pid_t second = spawnInstance(work.path(), work.filePath("data2"));
    ASSERT_GT(second, 0);
    const int secondExit = waitExit(second, 20s);
    const auto secondTook = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(secondExit, kExitSecondary);
    EXPECT_TRUE(tree(work.filePath("data2")).isEmpty())
        << tree(work.filePath("data2")).join(' ').toStdString();
    RecordProperty("secondStartMs",
                   int(std::chrono::duration_cast<std::chrono::milliseconds>(secondTook).count()));

    const int firstExit = waitExit(first, 20s);
    if (firstExit < 0)
        killAndReap(first);
    EXPECT_EQ(firstExit, kExitRaised);
}

TEST(SingleInstance, CrashedInstanceDoesNotBlockTheNextStart)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    QDir(work.path()).mkdir("runtime");
    QDir(work.path()).mkdir("program");

    const pid_t crashed = spawnInstance(work.path(), work.filePath("data"));
    ASSERT_GT(crashed, 0);
    ASSERT_TRUE(waitForFile(work.filePath("ready"), 20s));
    killAndReap(crashed); // leaves its lock file and socket file behind
    QFile::remove(work.filePath("ready"));

    const pid_t next = spawnInstance(work.path(), work.filePath("data"));
    ASSERT_GT(next, 0);
    ASSERT_TRUE(waitForFile(work.filePath("ready"), 20s))
        << "the next start did not become the first instance";

    // It listens on the socket the crashed one left: a raise reaches it.
    SingleInstance probe(work.filePath("runtime"));
    EXPECT_TRUE(probe.sendRaise(5000));
    const int exitCode = waitExit(next, 20s);
    if (exitCode < 0)
        killAndReap(next);
    EXPECT_EQ(exitCode, kExitRaised);
}

TEST(SingleInstance, LockFileLivesInTheRuntimeFolder)
{
    QTemporaryDir runtime;
    SingleInstance instance(runtime.path());
    EXPECT_EQ(instance.lockFilePath(), runtime.path() + "/Kestrin 1.XX System Mutex.lock");
    EXPECT_TRUE(instance.socketPath().startsWith(runtime.path() + "/"));

    // The shared temp folder serves every user; the name then carries the user id.
    SingleInstance shared(QDir::tempPath());
    EXPECT_TRUE(shared.lockFilePath().contains(QString::number(::getuid())));
}

namespace {

QStringList capturedWarnings;

void captureWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        capturedWarnings << message;
}

} // namespace

// Without its socket the first instance still runs, but a later start could not bring it to the front:
// that is said in the log, not passed over.
TEST(SingleInstance, SocketThatCannotBeOpenedIsLogged)
{
    int argc = 1;
    char name[] = "kestrin";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);

    QTemporaryDir runtime;
    SingleInstance instance(runtime.path());
    // A folder in the socket's place cannot be removed as a stale socket, so listening fails.
    ASSERT_TRUE(QDir().mkpath(instance.socketPath()));
    capturedWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureWarning);
    const SingleInstance::Role role = instance.start();
    qInstallMessageHandler(previous);

    EXPECT_EQ(role, SingleInstance::Role::Primary);
    ASSERT_EQ(capturedWarnings.size(), 1);
    EXPECT_TRUE(capturedWarnings.first().contains(instance.socketPath())) << capturedWarnings.first().toStdString();
}
