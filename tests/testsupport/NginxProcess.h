#pragma once

#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <utility>

#include <sys/types.h>

// nginx as an ordinary process for tests and benchmarks: its own prefix,
// temporary paths and log in a temporary folder, "daemon off", listening on a
// free port of 127.0.0.1. As root it runs as KESTRIN_TEST_USER, as the
// PostgreSQL fixture does.
//
//     NginxProcess nginx;
//     if (!NginxProcess::available())
//         GTEST_SKIP() << "nginx is not installed";
//     ASSERT_TRUE(nginx.start("location / { proxy_pass http://127.0.0.1:8080; }")) << ...;
//     fetch(nginx.url("/"));
class NginxProcess
{
public:
    NginxProcess() = default;
    ~NginxProcess();

    NginxProcess(const NginxProcess&) = delete;
    NginxProcess& operator=(const NginxProcess&) = delete;

    static bool available();

    // How many worker processes the next start() runs: "1" (the default) or "auto" (one per
    // processor, for a peer in a benchmark that must not be held to one processor).
    void setWorkerProcesses(QString count) { m_workers = std::move(count); }

    // Starts nginx with httpBlock inside "http { … }" before one server
    // block on the chosen port, and serverBlock inside that server block.
    // "@ROOT@" in either stands for root(). Waits until the port answers.
    [[nodiscard]] bool start(const QString& httpBlock, const QString& serverBlock);
    void stop();

    int port() const { return m_port; }
    // The master process; its worker is its child.
    pid_t pid() const { return m_pid; }
    // "http://127.0.0.1:<port><path>"
    QString url(const QString& path) const;
    // A folder nginx may serve files from.
    QString root() const;
    QString errorText() const { return m_error; }

private:
    [[nodiscard]] bool fail(const QString& text);

    std::optional<QTemporaryDir> m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
    QString m_workers = QStringLiteral("1");
    QString m_error;
};
