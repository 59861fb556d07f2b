#include "history/HistoryStore.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

constexpr char kChildEnv[] = "KESTRIN_TEST_HISTORY_CRASH_FOLDER";

QString lineFor(int n)
{
    // Long enough that a save spans several cipher chunks once the history has grown.
    return QStringLiteral("2024/02/29 (木) 12:00:00,host-%1.example.jp,28000000,byte,87500.000,Kbps,85.449,Mbps,0")
        .arg(n, 6, 10, QLatin1Char('0'));
}

}  // namespace

// Only runs as the child of the test below: appends and saves until it is killed,
// reporting every save that has returned.
TEST(HistoryCrashChild, DISABLED_AppendAndSaveInALoop)
{
    const char* folder = std::getenv(kChildEnv);
    ASSERT_NE(folder, nullptr);
    HistoryStore store = HistoryStore::inFolder(QString::fromLocal8Bit(folder));
    if (!store.load())
        std::_Exit(3);
    int n = 0;
    if (!store.lines().isEmpty()) {
        const QRegularExpression number(QStringLiteral("host-(\\d+)\\."));
        n = number.match(store.lines().constLast()).captured(1).toInt() + 1;
    }
    for (;; ++n) {
        store.append(lineFor(n));
        store.applyLimit(400);
        if (!store.save())
            std::_Exit(4);
        std::printf("saved %d\n", n);
        std::fflush(stdout);
    }
}

// A process killed at any moment of appending and saving leaves a history that loads and
// holds every line whose save had returned.
TEST(HistoryCrash, KilledWhileSavingKeepsEveryFinishedSave)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildEnv, dir.path());

    std::mt19937 random(20240229);
    std::uniform_int_distribution<int> delayMs(5, 80);
    const QRegularExpression savedLine(QStringLiteral("^saved (\\d+)$"), QRegularExpression::MultilineOption);

    int lastFinished = -1;
    int kills = 0;
    for (int round = 0; round < 25; ++round) {
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QStringLiteral("/proc/self/exe"),
                    {QStringLiteral("--gtest_filter=HistoryCrashChild.DISABLED_AppendAndSaveInALoop"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForStarted(10000));
        // Let it get into the loop (its first save reported) before the random moment; a slow start
        // (a sanitizer build, a busy machine) would otherwise be killed before anything was saved.
        QByteArray output;
        const QDeadlineTimer started(20000);
        while (!output.contains("saved ") && !started.hasExpired() &&
               child.waitForReadyRead(int(std::max<qint64>(started.remainingTime(), 1))))
            output += child.readAllStandardOutput();
        child.waitForFinished(delayMs(random));
        ASSERT_EQ(child.state(), QProcess::Running) << "the child stopped by itself: "
                                                     << child.readAllStandardError().toStdString();
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));
        ++kills;

        output += child.readAllStandardOutput();
        auto matches = savedLine.globalMatch(QString::fromLatin1(output));
        while (matches.hasNext())
            lastFinished = std::max(lastFinished, matches.next().captured(1).toInt());

        HistoryStore store = HistoryStore::inFolder(dir.path());
        ASSERT_TRUE(store.load()) << "round " << round;
        const QStringList& lines = store.lines();
        ASSERT_FALSE(lines.isEmpty());
        // The lines are a run of consecutive numbers ending at the last finished save, or
        // one further when the kill came between the save and its report.
        const QString last = lines.constLast();
        const bool atFinished = last == lineFor(lastFinished);
        const bool oneBeyond = last == lineFor(lastFinished + 1);
        ASSERT_TRUE(atFinished || oneBeyond) << "round " << round << ": last line " << last.toStdString()
                                             << ", last finished save " << lastFinished;
        if (oneBeyond)
            ++lastFinished;
        const int first = lastFinished - static_cast<int>(lines.size()) + 1;
        for (qsizetype i = 0; i < lines.size(); ++i)
            ASSERT_EQ(lines.at(i), lineFor(first + static_cast<int>(i))) << "round " << round << ", line " << i;
        ASSERT_TRUE(first == 0 || lines.size() == 400) << "lines lost at the start";
    }
    EXPECT_EQ(kills, 25);
    EXPECT_GT(lastFinished, 25) << "the children hardly saved anything";
}
