#include "app/FileMeasurementStore.h"
#include "settings/SettingsFile.h"
#include "measure/MeasurementRun.h"

#include "../testsupport/ChildTests.h"
#include "../testsupport/EventLoop.h"
#include "../testsupport/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr char kChildEnv[] = "KESTRIN_TEST_STORE_CHILD";
constexpr int kAppendsPerChild = 25;
constexpr int64_t kSize = 28000000;

// The main window's commands hand their result back as the history window does.
Status takeEdit(FileMeasurementStore& store, const QString& folder, const QStringList& seen,
                const QStringList& edited, PersonalBest& best)
{
    return store.history().takeWorkingCopy(HistoryWorkingList::fromEdit(seen, edited), best,
                                           QDir(folder).filePath(".lock"));
}

FileMeasurementStore storeIn(const QString& folder)
{
    const QDir dir(folder);
    return FileMeasurementStore(HistoryStore::inFolder(folder), dir.filePath("Kestrin.ini"), dir.filePath(".lock"));
}

// A verified measurement of `host`, numbered `n`; a shorter time makes a faster result.
CompletionInput measurement(const QString& host, int n, double elapsedMs)
{
    CompletionInput input;
    input.elapsedMs = elapsedMs;
    input.announcedSize = input.receivedSize = input.sizeBefore = input.sizeAfter = kSize;
    input.url = QStringLiteral("http://%1/ksts/nnn28.jpg").arg(host);
    input.dateText = QStringLiteral("2024/03/01 (金) %1:%2:00").arg(host.size() % 24, 2, 10, QLatin1Char('0'))
                         .arg(n, 2, 10, QLatin1Char('0'));
    return input;
}

// Completion processing's writes for one measurement after another, as a run does them.
struct Completion
{
    MeasurementStore& store;
    PersonalBest best;

    bool complete(const CompletionInput& input)
    {
        const StoredResult stored = storeResult(store, computeResultFigures(input), best);
        best = stored.best;
        return stored.status.ok();
    }
};

}  // namespace

// Only runs as a child of the test below: completion processing in a loop, as a
// command-line run from cron would do it beside the window.
TEST(FileMeasurementStoreChild, DISABLED_CompleteInALoop)
{
    const QStringList args = QString::fromLocal8Bit(std::getenv(kChildEnv)).split('|');
    ASSERT_EQ(args.size(), 3);
    coreApplication();
    FileMeasurementStore store = storeIn(args[0]);
    ASSERT_TRUE(store.load());
    Completion run{store, {}};
    const double slowest = args[2].toDouble();
    for (int n = 0; n < kAppendsPerChild; ++n) {
        if (!run.complete(measurement(args[1], n, slowest - n)))
            std::_Exit(3);
    }
}

// Two processes storing results at the same moment keep every line of both, and the
// settings keep the faster personal best of the two.
TEST(FileMeasurementStore, TwoProcessesAppendingKeepBothLines)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Child
    {
        QString host;
        double slowestMs;
    };
    // Every result of "bb" is faster than any of "a": a best that "a" offers later must not
    // replace the one "bb" stored.
    const Child children[] = {{"a.example", 2100.0}, {"bb.example", 2010.0}};
    QStringList values;
    for (const Child& child : children)
        values << QStringLiteral("%1|%2|%3").arg(dir.path(), child.host).arg(child.slowestMs);
    ASSERT_NO_FATAL_FAILURE(runChildTests("FileMeasurementStoreChild.DISABLED_CompleteInALoop", kChildEnv, values, 60000));

    FileMeasurementStore store = storeIn(dir.path());
    ASSERT_TRUE(store.load());
    const QStringList& lines = store.history().lines();
    ASSERT_EQ(lines.size(), 2 * kAppendsPerChild);
    for (const Child& c : children) {
        QStringList own;
        for (const QString& line : lines) {
            if (line.contains("," + c.host + ","))
                own << line;
        }
        ASSERT_EQ(own.size(), kAppendsPerChild) << c.host.toStdString();
        for (int n = 0; n < kAppendsPerChild; ++n)
            EXPECT_TRUE(own.at(n).startsWith(measurement(c.host, n, 1).dateText)) << own.at(n).toStdString();
    }

    Settings settings;
    ASSERT_TRUE(SettingsFile(QDir(dir.path()).filePath("Kestrin.ini")).load(settings));
    const CompletionInput fastest = measurement("bb.example", kAppendsPerChild - 1, 1);
    EXPECT_EQ(settings.best.dateText, fastest.dateText);
}

TEST(FileMeasurementStore, LimitAndBestThroughCompletionProcessing)
{
    coreApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FileMeasurementStore store = storeIn(dir.path());
    ASSERT_TRUE(store.load());
    Completion run{store, {}};
    for (int n = 0; n < 5; ++n)
        ASSERT_TRUE(run.complete(measurement("x.example", n, n == 1 ? 1000.0 : 4000.0)));
    ASSERT_EQ(run.best.lineIndex, 1);

    // Lowering the limit changes nothing by itself, not even through an edit...
    store.setHistoryLimit(3);
    PersonalBest best = run.best;
    const QStringList seen = store.history().lines();
    ASSERT_TRUE(takeEdit(store, dir.path(), seen, seen, best));
    FileMeasurementStore reader = storeIn(dir.path());
    ASSERT_TRUE(reader.load());
    EXPECT_EQ(reader.history().lines().size(), 5);

    // ...the next measurement removes every surplus line at once, the best one among them.
    ASSERT_TRUE(run.complete(measurement("x.example", 5, 4000.0)));
    ASSERT_TRUE(reader.load());
    ASSERT_EQ(reader.history().lines().size(), 3);
    EXPECT_TRUE(reader.history().lines().constFirst().startsWith(measurement("x.example", 3, 1).dateText));
    EXPECT_EQ(run.best.lineIndex, PersonalBest::kNoLine);
    EXPECT_EQ(run.best.dateText, measurement("x.example", 1, 1).dateText);

    // The best was written while completion processing held the lock: no wait for itself.
    Settings settings;
    ASSERT_TRUE(SettingsFile(QDir(dir.path()).filePath("Kestrin.ini")).load(settings));
    EXPECT_EQ(settings.best.dateText, run.best.dateText);
}

TEST(FileMeasurementStore, EditKeepsALineAnotherProcessAppended)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FileMeasurementStore window = storeIn(dir.path());
    FileMeasurementStore cli = storeIn(dir.path());
    ASSERT_TRUE(window.load());
    ASSERT_TRUE(window.beginUpdate());
    window.historyLines() << "one" << "two";
    ASSERT_TRUE(window.saveHistory());
    window.endUpdate();

    ASSERT_TRUE(cli.load());
    ASSERT_TRUE(cli.beginUpdate());
    cli.historyLines() << "three";
    ASSERT_TRUE(cli.saveHistory());
    cli.endUpdate();

    // The window still shows "one", "two" and deletes "one".
    PersonalBest best;
    const QStringList seen = window.history().lines();
    ASSERT_EQ(seen, (QStringList{"one", "two"}));
    ASSERT_TRUE(takeEdit(window, dir.path(), seen, {"two"}, best));
    EXPECT_EQ(window.history().lines(), (QStringList{"two", "three"}));
}

// Loading reads a file that saves replace whole: it neither waits for the lock another process holds
// nor fails because of it.
TEST(FileMeasurementStore, LoadDoesNotWaitForTheLock)
{
    QTemporaryDir dir;
    FileMeasurementStore writer = storeIn(dir.path());
    PersonalBest best;
    ASSERT_TRUE(takeEdit(writer, dir.path(), {}, {"a line"}, best).ok());
    FileLock held;
    ASSERT_TRUE(held.lock(dir.filePath(".lock")));
    FileMeasurementStore reader = storeIn(dir.path());
    const Status loaded = reader.load();
    EXPECT_TRUE(loaded.ok()) << loaded.error().text().toStdString();
    EXPECT_EQ(reader.historyLines(), QStringList{"a line"});
}

// A run that cannot have the lock fails, and its line outlives the process: the next store of any
// process writes it first, once, and removes the file that kept it.
TEST(FileMeasurementStore, LineThatFoundTheLockBusyIsStoredByTheNextProcess)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto held = std::make_unique<FileLock>();
    ASSERT_TRUE(held->lock(dir.filePath(".lock")));
    {
        FileMeasurementStore ending = storeIn(dir.path());
        ASSERT_TRUE(ending.load());
        Completion run{ending, {}};
        EXPECT_FALSE(run.complete(measurement("busy.example", 1, 4000.0)));
    }  // the process ends; nothing of it stays in memory
    const QStringList keptFiles = QDir(dir.path()).entryList({"Kestrin.hist.pending-*"}, QDir::Files);
    ASSERT_EQ(keptFiles.size(), 1);
    EXPECT_FALSE(testfiles::readAll(dir.filePath(keptFiles.constFirst())).contains("busy.example"))
        << "kept encrypted, as the history is";
    held.reset();

    FileMeasurementStore next = storeIn(dir.path());
    ASSERT_TRUE(next.load());
    Completion run{next, {}};
    ASSERT_TRUE(run.complete(measurement("free.example", 2, 4000.0)));
    FileMeasurementStore reader = storeIn(dir.path());
    ASSERT_TRUE(reader.load());
    ASSERT_EQ(reader.history().lines().size(), 2);
    EXPECT_TRUE(reader.history().lines().at(0).contains("busy.example"));
    EXPECT_TRUE(reader.history().lines().at(1).contains("free.example"));
    EXPECT_TRUE(QDir(dir.path()).entryList({"Kestrin.hist.pending-*"}, QDir::Files).isEmpty());

    ASSERT_TRUE(run.complete(measurement("free.example", 3, 4000.0)));
    ASSERT_TRUE(reader.load());
    EXPECT_EQ(reader.history().lines().size(), 3) << "taken in once";
}

// "Equal replaces" end to end: a result as fast as the stored best, arriving through the
// store, becomes the best in the settings file, whether the same store or another
// process's store (which starts from an empty best in memory) delivers it.
TEST(FileMeasurementStorePromise, EqualResultBecomesTheStoredBest)
{
    coreApplication();
    const auto measurement = [](const QString& time) {
        CompletionInput input;
        input.elapsedMs = 2000.0;
        input.announcedSize = input.receivedSize = input.sizeBefore = input.sizeAfter = 28000000;
        input.url = QStringLiteral("http://speed.example/ksts/nnn28.jpg");
        input.dateText = QStringLiteral("2024/03/01 (金) ") + time;
        return input;
    };
    for (const bool sameStore : {true, false}) {
        SCOPED_TRACE(sameStore ? "same store" : "another process's store");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        FileMeasurementStore first = storeIn(dir.path());
        FileMeasurementStore other = storeIn(dir.path());
        ASSERT_TRUE(first.load());
        ASSERT_TRUE(other.load());

        const StoredResult older = storeResult(first, computeResultFigures(measurement("10:00:00")), {});
        ASSERT_TRUE(older.status.ok());
        ASSERT_EQ(older.best.dateText, measurement("10:00:00").dateText);

        FileMeasurementStore& second = sameStore ? first : other;
        const PersonalBest inMemory = sameStore ? older.best : PersonalBest{};
        const StoredResult newer = storeResult(second, computeResultFigures(measurement("11:00:00")), inMemory);
        ASSERT_TRUE(newer.status.ok());
        EXPECT_EQ(newer.best.dateText.toStdString(), measurement("11:00:00").dateText.toStdString());
        EXPECT_FALSE(second.storedBestIsFaster());

        Settings settings;
        ASSERT_TRUE(SettingsFile(QDir(dir.path()).filePath("Kestrin.ini")).load(settings));
        EXPECT_EQ(settings.best.dateText.toStdString(), measurement("11:00:00").dateText.toStdString());
        EXPECT_EQ(settings.best.maxMbps, older.best.maxMbps);
    }
}
