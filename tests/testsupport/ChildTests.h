#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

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
