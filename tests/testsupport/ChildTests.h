#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

// Runs the disabled test `testName` of this test binary in one child process per value, all at the same
// time: child i finds values[i] in the environment variable `variable`. Fails unless every child ends
// with exit code 0 within `timeoutMs`. Call it under ASSERT_NO_FATAL_FAILURE.
inline void runChildTests(const char* testName, const char* variable, const QStringList& values, int timeoutMs)
{
    std::vector<std::unique_ptr<QProcess>> children;
    for (const QString& value : values) {
        auto& child = children.emplace_back(std::make_unique<QProcess>());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(variable), value);
        child->setProcessEnvironment(env);
        child->start(QStringLiteral("/proc/self/exe"),
                     {QStringLiteral("--gtest_filter=") + QLatin1String(testName),
                      QStringLiteral("--gtest_also_run_disabled_tests")});
    }
    for (const auto& child : children) {
        ASSERT_TRUE(child->waitForFinished(timeoutMs));
        ASSERT_EQ(child->exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(child->exitCode(), 0) << child->readAllStandardOutput().toStdString();
    }
}

// Starts the disabled test `testName` of this test binary in one child process and returns its pid (-1 when
// it could not start), for tests that kill or time the child themselves. `environment` holds "NAME=value"
// entries that replace the parent's values of those names. The child's own test report goes to /dev/null.
inline pid_t spawnChildTest(const char* testName, std::vector<std::string> environment)
{
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        bool replaced = false;
        for (const std::string& own : environment)
            replaced = replaced || entry.starts_with(own.substr(0, own.find('=') + 1));
        if (!replaced)
            env.push_back(*e);
    }
    for (std::string& own : environment)
        env.push_back(own.data());
    env.push_back(nullptr);

    std::string self = "/proc/self/exe";
    std::string filter = std::string("--gtest_filter=") + testName;
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}
