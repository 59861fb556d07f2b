#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// A throwaway PostgreSQL cluster: made with initdb in a temporary folder and
// started with pg_ctl, listening only on a unix socket in that folder, so it
// needs no port and no other test or service can reach it. Trust
// authentication; the superuser is "kestrin".
//
// PostgreSQL refuses to run as root: a test run as root runs its programs as
// the unprivileged user named in KESTRIN_TEST_USER (kestrin.sh makes one).
//
//     PostgresCluster cluster;
//     if (!PostgresCluster::available())
//         GTEST_SKIP() << PostgresCluster::unavailableReason().toStdString();
//     ASSERT_TRUE(cluster.start()) << cluster.errorText().toStdString();
//     const QString url = cluster.createDatabase("board");
//
// The destructor stops the cluster and removes the folder.
class PostgresCluster
{
public:
    PostgresCluster();
    ~PostgresCluster();

    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // Whether initdb, pg_ctl and postgres were found (pg_config --bindir, then
    // /usr/lib/postgresql/<version>/bin, then PATH); if not, why.
    static bool available();
    static QString unavailableReason();

    // initdb on the first call, then pg_ctl start; waits until it accepts
    // connections. false with errorText() set.
    [[nodiscard]] bool start();
    // pg_ctl stop (fast): connections are cut, the data stays for start().
    [[nodiscard]] bool stop();
    bool isRunning() const { return m_running; }
    QString errorText() const { return m_error; }

    // Makes an empty database; returns its libpq URL, empty on failure.
    [[nodiscard]] QString createDatabase(const QString& name);
    // The URL of a database of this cluster, e.g. for a second connection.
    QString url(const QString& database) const;

private:
    [[nodiscard]] bool run(const QString& program, const QStringList& arguments, const QString& what);
    [[nodiscard]] bool fail(const QString& text);

    std::optional<QTemporaryDir> m_dir;
    QString m_socketDir;
    bool m_initialised = false;
    bool m_running = false;
    QString m_error;
};
