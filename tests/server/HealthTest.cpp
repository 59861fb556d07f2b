/*
 * Starts a PostgreSQL cluster and a LocalServer on a fresh database, then checks /healthz through
 * an outage: 200 with "ok\n" while the database answers, 503 naming the storage cause plus an
 * error line in the server log once it is stopped, and 200 again after it restarts. The test is
 * skipped when no PostgreSQL can be run here.
 */
#include "tests/server/Fetch.h"
#include "tests/testsupport/LocalServer.h"
#include "tests/testsupport/PostgresCluster.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QThread>

namespace {

// A monitor (or nginx's operator) asks each instance whether it can reach its database.
TEST(Health, AnswersWhetherTheDatabaseAnswers)
{
    if (!PostgresCluster::available())
        GTEST_SKIP() << PostgresCluster::unavailableReason().toStdString();
    PostgresCluster cluster;
    ASSERT_TRUE(cluster.start()) << cluster.errorText().toStdString();
    // An empty URL means the database could not be created.
    const QString url = cluster.createDatabase(QStringLiteral("health"));
    ASSERT_FALSE(url.isEmpty()) << cluster.errorText().toStdString();
    LocalServer server;
    server.setDatabaseUrl(url);
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    const std::string health = server.httpUrl(QStringLiteral("/healthz")).toStdString();

    const FetchResult up = fetch(health);
    EXPECT_EQ(up.status, 200);
    EXPECT_EQ(up.body, "ok\n");

    ASSERT_TRUE(cluster.stop()) << cluster.errorText().toStdString();
    const FetchResult down = fetch(health);
    EXPECT_EQ(down.status, 503);
    EXPECT_NE(down.body.find("storage: "), std::string::npos) << down.body;
    // Longer than the bare prefix and newline, so some cause text follows "storage: ".
    EXPECT_GT(down.body.size(), std::string("storage: \n").size()) << "the cause";
    QByteArray log;
    // The log line may be written after the 503 is answered, so the file is reread every 10 ms for
    // up to about 2 s.
    for (int attempt = 0; attempt < 200 && !log.contains("error: health check: "); ++attempt) {
        QThread::msleep(10);
        QFile file(server.logFile());
        log = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    EXPECT_TRUE(log.contains("kestrin-server: error: health check: ")) << log.toStdString();

    // Back once the database is.
    ASSERT_TRUE(cluster.start()) << cluster.errorText().toStdString();
    FetchResult again;
    // The server may need several tries to reach the restarted database, so /healthz is polled up
    // to 100 times, 50 ms apart, with no wait before the first try.
    for (int attempt = 0; attempt < 100 && again.status != 200; ++attempt) {
        if (attempt > 0)
            QThread::msleep(50);
        again = fetch(health);
    }
    EXPECT_EQ(again.status, 200) << again.body;
}

} // namespace
