#include "server/Storage.h"
#include "server/StorageRules.h"
#include "tests/testsupport/PostgresCluster.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

enum class Kind { Sqlite, Postgres };

std::string kindName(const testing::TestParamInfo<Kind>& info)
{
    return info.param == Kind::Sqlite ? "Sqlite" : "Postgres";
}

BoardPost post(const std::string& name, const std::string& comment, const std::string& address, std::int64_t atMs)
{
    BoardPost p;
    p.name = name;
    p.subject = "測定結果";
    p.comment = comment;
    p.color = "000000";
    p.address = address;
    p.postedAtMs = atMs;
    return p;
}

RankingEntry entry(const std::string& address, std::int64_t atMs)
{
    RankingEntry e;
    e.name = "KT&Co";
    e.measuredAt = "2022/07/07 (木) 21:05:33";
    e.prefecture = "東京";
    e.programVersion = "1.55.0.0";
    e.platform = "64bit";
    e.lineKind = "FTTH(1G) (光ファイバー)";
    e.place = "[::1]:8443";
    e.speedPlan = "1G";
    e.provider = "<script>alert(1)</script>";
    e.lineSupplier = "フレッツ";
    e.fileSize = 28'000'000;
    e.kbps = 812345.678;
    e.mbps = 812.346;
    e.address = address;
    e.receivedAtMs = atMs;
    return e;
}

// Both kinds of storage, each test with a new SQLite file or a new database
// in one PostgreSQL cluster shared by the suite.
class StorageTest : public testing::TestWithParam<Kind>
{
protected:
    static void TearDownTestSuite() { cluster.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        if (GetParam() == Kind::Sqlite)
            return;
        if (!PostgresCluster::available())
            GTEST_SKIP() << PostgresCluster::unavailableReason().toStdString();
        if (!cluster) {
            cluster = std::make_unique<PostgresCluster>();
            ASSERT_TRUE(cluster->start()) << cluster->errorText().toStdString();
        }
        static int databases = 0;
        m_url = cluster->createDatabase(QStringLiteral("storage%1").arg(++databases)).toStdString();
        ASSERT_FALSE(m_url.empty()) << cluster->errorText().toStdString();
    }

    std::unique_ptr<Storage> open() const { return openStorage(m_url, m_dir.path().toStdString()); }

    // A statement outside the storage, as an operator or another program would send it.
    void executeRaw(const std::string& sql) const
    {
        if (GetParam() == Kind::Sqlite) {
            sqlite3* db = nullptr;
            const std::string file = m_dir.filePath(QStringLiteral("kestrin-server.sqlite3")).toStdString();
            ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
            sqlite3_close(db);
        } else {
            PGconn* connection = PQconnectdb(m_url.c_str());
            PGresult* result = PQexec(connection, sql.c_str());
            EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(connection);
            PQclear(result);
            PQfinish(connection);
        }
    }

    // Takes away what the schema update that keeps the statistics' counts added, up to the counts
    // table, as before that update.
    std::string withoutCountTriggers() const
    {
        return GetParam() == Kind::Sqlite
                   ? "DROP TRIGGER ranking_counts_on_delete; DROP TRIGGER ranking_counts_on_update; "
                   : "DROP FUNCTION ranking_counts_follow() CASCADE; DROP FUNCTION ranking_counts_clear() "
                     "CASCADE; ";
    }

    static inline std::unique_ptr<PostgresCluster> cluster;
    QTemporaryDir m_dir;
    std::string m_url;
};

TEST_P(StorageTest, BoardRules)
{
    const auto storage = open();
    struct Step
    {
        const char* what;
        BoardPost post;
        std::int64_t intervalMs;
        AddOutcome expected;
    };
    const Step steps[] = {
        {"first", post("一郎", "本文", "192.0.2.1", 100'000), 30'000, AddOutcome::Stored},
        {"same name and comment elsewhere", post("一郎", "本文", "192.0.2.2", 200'000), 30'000, AddOutcome::Duplicate},
        {"same comment, other name", post("二郎", "本文", "192.0.2.2", 200'000), 30'000, AddOutcome::Stored},
        {"same address too soon", post("一郎", "次の本文", "192.0.2.1", 129'999), 30'000, AddOutcome::TooSoon},
        {"same address after the interval", post("一郎", "次の本文", "192.0.2.1", 130'000), 30'000,
         AddOutcome::Stored},
        {"no interval", post("一郎", "三つ目", "192.0.2.1", 130'001), 0, AddOutcome::Stored},
        {"clock put back past the interval", post("一郎", "四つ目", "192.0.2.1", 60'000), 30'000,
         AddOutcome::Stored},
        {"duplicate wins over too soon", post("一郎", "本文", "192.0.2.1", 60'001), 30'000, AddOutcome::Duplicate},
    };
    std::vector<std::string> stored;
    for (const Step& step : steps) {
        BoardPost p = step.post;
        EXPECT_EQ(storage->addPost(p, step.intervalMs), step.expected) << step.what;
        if (step.expected == AddOutcome::Stored) {
            EXPECT_GT(p.number, 0) << step.what;
            stored.insert(stored.begin(), p.comment);
        }
    }
    EXPECT_EQ(storage->postCount(), static_cast<std::int64_t>(stored.size()));
    const std::vector<BoardPost> newest = storage->posts(0, 10);
    ASSERT_EQ(newest.size(), stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i)
        EXPECT_EQ(newest[i].comment, stored[i]) << i;
    EXPECT_EQ(newest.back().name, "一郎");
    EXPECT_EQ(newest.back().subject, "測定結果");
    EXPECT_EQ(newest.back().address, "192.0.2.1");
    EXPECT_EQ(newest.back().postedAtMs, 100'000);
    ASSERT_EQ(storage->posts(1, 1).size(), 1u);
    EXPECT_EQ(storage->posts(1, 1).front().comment, stored[1]);
}

TEST_P(StorageTest, RankingRules)
{
    const auto storage = open();
    struct Step
    {
        const char* what;
        RankingEntry entry;
        std::int64_t intervalMs;
        AddOutcome expected;
    };
    const RankingEntry base = entry("192.0.2.1", 100'000);
    const auto changed = [&base](const char* address, auto change) {
        RankingEntry e = base;
        e.address = address;
        change(e);
        return e;
    };
    const Step steps[] = {
        {"first", base, 30'000, AddOutcome::Stored},
        {"same measurement elsewhere", changed("192.0.2.2", [](RankingEntry&) {}), 30'000, AddOutcome::Duplicate},
        {"same measurement, other line details", changed("192.0.2.2", [](RankingEntry& e) { e.provider = "別"; }),
         30'000, AddOutcome::Duplicate},
        {"other name", changed("192.0.2.3", [](RankingEntry& e) { e.name = "KT"; }), 30'000, AddOutcome::Stored},
        {"other date", changed("192.0.2.4", [](RankingEntry& e) { e.measuredAt += "x"; }), 30'000,
         AddOutcome::Stored},
        {"other place", changed("192.0.2.5", [](RankingEntry& e) { e.place = "127.0.0.1:8443"; }), 30'000,
         AddOutcome::Stored},
        {"other size", changed("192.0.2.6", [](RankingEntry& e) { e.fileSize += 1; }), 30'000, AddOutcome::Stored},
        {"other kbps", changed("192.0.2.7", [](RankingEntry& e) { e.kbps = 812345.679; }), 30'000,
         AddOutcome::Stored},
        {"other mbps", changed("192.0.2.8", [](RankingEntry& e) { e.mbps = 812.347; }), 30'000, AddOutcome::Stored},
        {"same address too soon", changed("192.0.2.1", [](RankingEntry& e) {
             e.mbps = 1.5;
             e.receivedAtMs = 129'999;
         }),
         30'000, AddOutcome::TooSoon},
        {"same address after the interval", changed("192.0.2.1", [](RankingEntry& e) {
             e.mbps = 1.5;
             e.lineKind = "ADSL";
             e.receivedAtMs = 130'000;
         }),
         30'000, AddOutcome::Stored},
        {"no interval", changed("192.0.2.1", [](RankingEntry& e) {
             e.mbps = 2.5;
             e.prefecture = "大阪";
             e.receivedAtMs = 130'001;
         }),
         0, AddOutcome::Stored},
    };
    for (const Step& step : steps) {
        RankingEntry e = step.entry;
        EXPECT_EQ(storage->addRankingEntry(e, step.intervalMs), step.expected) << step.what;
        if (step.expected == AddOutcome::Stored) {
            EXPECT_GT(e.number, 0) << step.what;
        }
    }

    const std::vector<RankingEntry> all = storage->rankingEntries({});
    ASSERT_EQ(all.size(), 9u);
    EXPECT_DOUBLE_EQ(all.front().mbps, 812.347);
    EXPECT_DOUBLE_EQ(all.back().mbps, 1.5);
    const RankingEntry& first = all[1];
    EXPECT_EQ(first.name, base.name);
    EXPECT_EQ(first.measuredAt, base.measuredAt);
    EXPECT_EQ(first.provider, base.provider);
    EXPECT_EQ(first.lineSupplier, base.lineSupplier);
    EXPECT_EQ(first.place, base.place);
    EXPECT_EQ(first.fileSize, base.fileSize);
    EXPECT_EQ(first.kbps, base.kbps) << "stored exactly";
    EXPECT_EQ(first.mbps, base.mbps) << "stored exactly";
    EXPECT_EQ(first.address, base.address);
    EXPECT_EQ(first.receivedAtMs, base.receivedAtMs);

    EXPECT_EQ(storage->rankingEntries({"大阪", "", 500}).size(), 1u);
    EXPECT_EQ(storage->rankingEntries({"", "ADSL", 500}).size(), 1u);
    EXPECT_EQ(storage->rankingEntries({"東京", "ADSL", 500}).size(), 1u);
    EXPECT_EQ(storage->rankingEntries({"", "", 3}).size(), 3u);
    EXPECT_EQ(storage->rankingLineKinds(), (std::vector<std::string>{"ADSL", "FTTH(1G) (光ファイバー)"}));
}

// Two connections, as two service instances hold them, both asked at the same
// moment: the rules let exactly one through.
TEST_P(StorageTest, RacingConnectionsNeverBothPass)
{
    const auto one = open();
    const auto other = open();
    constexpr int kRounds = 20;
    struct Race
    {
        const char* what;
        std::function<AddOutcome(Storage&, int round, int side)> add;
    };
    const Race races[] = {
        {"board, one address, two comments",
         [](Storage& s, int round, int side) {
             BoardPost p = post("競争", "本文" + std::to_string(round) + "-" + std::to_string(side),
                                "198.51.100." + std::to_string(round), 1'000'000);
             return s.addPost(p, 30'000);
         }},
        {"board, one comment, two addresses",
         [](Storage& s, int round, int side) {
             BoardPost p = post("重複", "同じ本文" + std::to_string(round),
                                "203.0.113." + std::to_string(round * 2 + side), 1'000'000);
             return s.addPost(p, 30'000);
         }},
        {"ranking, one address, two measurements",
         [](Storage& s, int round, int side) {
             RankingEntry e = entry("198.51.100." + std::to_string(round), 1'000'000);
             e.mbps = round * 10 + side;
             return s.addRankingEntry(e, 30'000);
         }},
        {"ranking, one measurement, two addresses",
         [](Storage& s, int round, int side) {
             RankingEntry e = entry("203.0.113." + std::to_string(round * 2 + side), 1'000'000);
             e.kbps = round;
             return s.addRankingEntry(e, 30'000);
         }},
    };
    for (const Race& race : races) {
        for (int round = 0; round < kRounds; ++round) {
            std::latch start(2);
            std::atomic<int> stored = 0;
            std::atomic<int> failed = 0;
            const auto runner = [&](Storage& storage, int side) {
                start.arrive_and_wait();
                try {
                    stored += race.add(storage, round, side) == AddOutcome::Stored ? 1 : 0;
                } catch (const StorageError&) {
                    ++failed;
                }
            };
            std::thread a(runner, std::ref(*one), 0);
            std::thread b(runner, std::ref(*other), 1);
            a.join();
            b.join();
            EXPECT_EQ(stored, 1) << race.what << ", round " << round;
            EXPECT_EQ(failed, 0) << race.what << ", round " << round;
        }
    }
}

// Registrations from many connections at once share their statistics' counts (the same line kind,
// prefecture, hour and often band): none fails, none waits forever on another, none is lost from the counts.
TEST_P(StorageTest, RegistrationsAtOnceKeepTheCountsWhole)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 40;
    std::vector<std::unique_ptr<Storage>> storages;
    for (int i = 0; i < kThreads; ++i)
        storages.push_back(open());
    std::latch start(kThreads);
    std::atomic<int> stored = 0;
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&, thread] {
            start.arrive_and_wait();
            for (int i = 0; i < kEach; ++i) {
                RankingEntry e =
                    entry("2001:db8:" + std::to_string(thread) + "::" + std::to_string(i + 1), 1);
                e.name = "t" + std::to_string(thread) + "-" + std::to_string(i);
                e.provider = i % 2 == 0 ? "偶数" : "奇数";
                e.mbps = 100 + (i * 7 + thread) % 13;
                try {
                    stored += storages[thread]->addRankingEntry(e, 0) == AddOutcome::Stored ? 1 : 0;
                } catch (const StorageError& error) {
                    failures[thread] = error.what();
                    return;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& failure : failures)
        EXPECT_EQ(failure, "");
    EXPECT_EQ(stored, kThreads * kEach);
    const RankingStats stats = storages.front()->rankingStats({}, 1);
    ASSERT_EQ(stats.byProvider.size(), 2u);
    EXPECT_EQ(stats.byProvider[0].count + stats.byProvider[1].count, kThreads * kEach);
    ASSERT_EQ(stats.byLineKind.size(), 1u);
    EXPECT_EQ(stats.byLineKind[0].count, kThreads * kEach);
    EXPECT_EQ(storages.front()->rankingStats({"東京", "FTTH(1G) (光ファイバー)", 500}, 1).byHour.at(0).count,
              kThreads * kEach);
}

TEST_P(StorageTest, ReopenedStorageKeepsEverythingAndRefusesANewerSchema)
{
    {
        const auto storage = open();
        BoardPost p = post("残る", "本文", "192.0.2.1", 1);
        ASSERT_EQ(storage->addPost(p, 0), AddOutcome::Stored);
        RankingEntry e = entry("192.0.2.1", 1);
        ASSERT_EQ(storage->addRankingEntry(e, 0), AddOutcome::Stored);
    }
    {
        const auto storage = open();
        EXPECT_EQ(storage->postCount(), 1);
        EXPECT_EQ(storage->rankingEntries({}).size(), 1u);
        RankingEntry e = entry("192.0.2.9", 2);
        EXPECT_EQ(storage->addRankingEntry(e, 0), AddOutcome::Duplicate);
        EXPECT_NO_THROW(storage->ping());
    }
    ASSERT_NO_FATAL_FAILURE(executeRaw("UPDATE schema_version SET version = 999"));
    try {
        open();
        ADD_FAILURE() << "a schema from a newer server was used";
    } catch (const StorageError& e) {
        EXPECT_NE(std::string(e.what()).find("999"), std::string::npos) << e.what();
    }
}

// Medians by rank as the database computes them, for odd and even groups,
// with the groups under the minimum left out and the filters applied.
TEST_P(StorageTest, RankingStatsGroupFourWays)
{
    const auto storage = open();
    struct Group
    {
        const char* provider;
        const char* prefecture;
        const char* lineKind;
        const char* measuredAt;
        std::vector<double> mbps;
    };
    const Group groups[] = {
        {"<script>alert(1)</script>", "東京", "FTTH", "2022/07/07 (木) 21:05:33", {50, 10, 40, 20, 30}},
        {"光ネット", "大阪", "FTTH", "2022/07/08 09:00:00", {200, 1.001, 3.5, 100, 4.25, 2}},
        {"少ない", "大阪", "ADSL", "2022/07/09 00:10:00", {1, 2, 3, 4}},
        {"時刻なし", "東京", "FTTH", "不明", {25}},
    };
    int address = 0;
    for (const Group& group : groups) {
        for (const double mbps : group.mbps) {
            RankingEntry e = entry("192.0.2." + std::to_string(++address), 1);
            e.provider = group.provider;
            e.prefecture = group.prefecture;
            e.lineKind = group.lineKind;
            e.measuredAt = group.measuredAt;
            e.mbps = mbps;
            ASSERT_EQ(storage->addRankingEntry(e, 0), AddOutcome::Stored);
        }
    }
    const auto text = [](const std::vector<RankingGroup>& list) {
        std::string out;
        for (const RankingGroup& g : list)
            out += g.name + " " + std::to_string(g.count) + " " + testing::PrintToString(g.medianMbps) + "; ";
        return out;
    };
    const RankingStats all = storage->rankingStats({}, 5);
    EXPECT_EQ(text(all.byProvider), "光ネット 6 3.875; <script>alert(1)</script> 5 30; ");
    EXPECT_EQ(text(all.byPrefecture), "大阪 10 3.25; 東京 6 27.5; ");
    EXPECT_EQ(text(all.byLineKind), "FTTH 12 22.5; ");
    EXPECT_EQ(text(all.byHour), "9 6 3.875; 21 5 30; ");

    const RankingStats osaka = storage->rankingStats({"大阪", "", 500}, 5);
    EXPECT_EQ(text(osaka.byProvider), "光ネット 6 3.875; ");
    EXPECT_EQ(text(osaka.byLineKind), "FTTH 6 3.875; ");
    const RankingStats tokyoFibre = storage->rankingStats({"東京", "FTTH", 500}, 5);
    EXPECT_EQ(text(tokyoFibre.byProvider), "<script>alert(1)</script> 5 30; ");
    EXPECT_EQ(text(tokyoFibre.byHour), "21 5 30; ");
    EXPECT_EQ(text(storage->rankingStats({}, 1).byProvider),
              "光ネット 6 3.875; <script>alert(1)</script> 5 30; 少ない 4 2.5; 時刻なし 1 25; ");
}

// The medians come from counts kept per speed band: against medians worked out
// here from the entries themselves, for every kind of filter, with speeds on
// and around the bands' edges, groups whose middle entries lie in two bands,
// and counts filled afresh by the schema update for entries stored before.
TEST_P(StorageTest, RankingStatsMediansMatchTheEntriesUnderEveryFilter)
{
    const double edges[] = {0,      0.0004, 0.001,   0.999, 1,          1.122, 10,
                            99.999, 100,    100.001, 940.5, 999999.999, 1e6,   3e7};
    const char* const providers[] = {"A", "B", "C"};
    const char* const prefectures[] = {"東京", "大阪", ""};
    const char* const kinds[] = {"FTTH", "ADSL"};
    std::vector<RankingEntry> entries;
    std::uint64_t seed = 27;
    const auto next = [&seed](std::uint64_t n) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return (seed >> 33) % n;
    };
    for (int i = 0; i < 240; ++i) {
        RankingEntry e = entry("2001:db8::" + std::to_string(i + 1), 1);
        e.name = "n" + std::to_string(i);
        e.provider = providers[next(3)];
        e.prefecture = prefectures[next(3)];
        e.lineKind = kinds[next(2)];
        e.measuredAt = "2022/07/07 " + std::to_string(10 + next(3)) + ":00:00";
        e.mbps = next(3) == 0 ? edges[next(std::size(edges))] : static_cast<double>(next(2'000'000)) / 1000;
        entries.push_back(e);
    }
    const auto expected = [&entries](const RankingFilter& filter, auto groupOf) {
        std::map<std::string, std::vector<double>> groups;
        for (const RankingEntry& e : entries) {
            if ((filter.prefecture.empty() || e.prefecture == filter.prefecture) &&
                (filter.lineKind.empty() || e.lineKind == filter.lineKind))
                groups[groupOf(e)].push_back(e.mbps);
        }
        std::map<std::string, std::pair<std::int64_t, double>> medians;
        for (auto& [name, speeds] : groups) {
            std::sort(speeds.begin(), speeds.end());
            const std::size_t n = speeds.size();
            medians[name] = {static_cast<std::int64_t>(n), (speeds[(n - 1) / 2] + speeds[n / 2]) / 2};
        }
        return medians;
    };
    const auto check = [&](Storage& storage, const char* when) {
        const RankingFilter filters[] = {{}, {"東京", "", 500}, {"", "ADSL", 500}, {"大阪", "FTTH", 500}};
        for (const RankingFilter& filter : filters) {
            SCOPED_TRACE(std::string(when) + " filter " + filter.prefecture + "/" + filter.lineKind);
            const RankingStats stats = storage.rankingStats(filter, 1);
            const std::pair<const std::vector<RankingGroup>*, std::function<std::string(const RankingEntry&)>>
                lists[] = {
                    {&stats.byProvider, [](const RankingEntry& e) { return e.provider; }},
                    {&stats.byPrefecture, [](const RankingEntry& e) { return e.prefecture; }},
                    {&stats.byLineKind, [](const RankingEntry& e) { return e.lineKind; }},
                    {&stats.byHour, [](const RankingEntry& e) { return e.measuredAt.substr(11, 2); }},
                };
            for (const auto& [list, groupOf] : lists) {
                const auto want = expected(filter, groupOf);
                ASSERT_EQ(list->size(), want.size());
                for (const RankingGroup& group : *list) {
                    SCOPED_TRACE(group.name);
                    ASSERT_EQ(want.count(group.name), 1u);
                    EXPECT_EQ(group.count, want.at(group.name).first);
                    EXPECT_NEAR(group.medianMbps, want.at(group.name).second, 1e-4);
                }
            }
        }
    };
    {
        const auto storage = open();
        for (RankingEntry& e : entries)
            ASSERT_EQ(storage->addRankingEntry(e, 0), AddOutcome::Stored);
        ASSERT_NO_FATAL_FAILURE(check(*storage, "kept with each entry:"));
    }
    ASSERT_NO_FATAL_FAILURE(executeRaw(
        withoutCountTriggers() +
        "DROP TABLE ranking_speed_counts; DROP INDEX ranking_by_provider; DROP INDEX ranking_by_prefecture; "
        "DROP INDEX ranking_by_line_kind; DROP INDEX ranking_by_hour; ALTER TABLE ranking DROP COLUMN "
        "speed_band; "
        "CREATE INDEX ranking_by_provider ON ranking (provider, mbps); "
        "CREATE INDEX ranking_by_prefecture ON ranking (prefecture, mbps); "
        "CREATE INDEX ranking_by_line_kind ON ranking (line_kind, mbps); "
        "CREATE INDEX ranking_by_hour ON ranking (measured_hour, mbps); UPDATE schema_version SET version = "
        "3"));
    ASSERT_NO_FATAL_FAILURE(check(*open(), "filled by the schema update:"));

    // An operator removes some entries and mends others by hand.
    ASSERT_NO_FATAL_FAILURE(
        executeRaw("DELETE FROM ranking WHERE number % 5 = 0; "
                   "UPDATE ranking SET provider = 'B', mbps = mbps * 3 WHERE number % 7 = 0; "
                   "UPDATE ranking SET prefecture = '大阪', line_kind = 'ADSL' WHERE number % 11 = 0"));
    std::vector<RankingEntry> kept;
    for (RankingEntry e : entries) {
        if (e.number % 5 == 0)
            continue;
        if (e.number % 7 == 0) {
            e.provider = "B";
            e.mbps *= 3;
        }
        if (e.number % 11 == 0) {
            e.prefecture = "大阪";
            e.lineKind = "ADSL";
        }
        kept.push_back(e);
    }
    entries = kept;
    ASSERT_NO_FATAL_FAILURE(check(*open(), "after changes by hand:"));
}

// Counts changed by hand so that they no longer match the entries make the statistics fail with a
// cause, not show a wrong median; the storage stays usable.
TEST_P(StorageTest, CountsThatDisagreeWithTheEntriesAreAnError)
{
    const auto storage = open();
    for (int i = 0; i < 6; ++i) {
        RankingEntry e = entry("192.0.2." + std::to_string(i + 1), 1);
        e.name = "n" + std::to_string(i);
        ASSERT_EQ(storage->addRankingEntry(e, 0), AddOutcome::Stored);
    }
    ASSERT_EQ(storage->rankingStats({}, 1).byProvider.at(0).count, 6);
    ASSERT_NO_FATAL_FAILURE(executeRaw("UPDATE ranking_speed_counts SET entries = entries + 10"));
    try {
        storage->rankingStats({}, 1);
        ADD_FAILURE() << "no error";
    } catch (const StorageError& error) {
        EXPECT_NE(std::string(error.what()).find("disagree"), std::string::npos) << error.what();
    }
    EXPECT_EQ(storage->rankingEntries({}).size(), 6u);
}

// The schema update that added the hour fills it in for entries stored before.
TEST_P(StorageTest, HoursAreFilledInForEarlierEntries)
{
    const char* const dates[] = {"2022/07/07 (木) 21:05:33", "2022/07/08 07:00:00", "2022/07/09 24:00:00", "不明"};
    {
        const auto storage = open();
        int address = 0;
        for (const char* date : dates) {
            RankingEntry e = entry("192.0.2." + std::to_string(++address), 1);
            e.measuredAt = date;
            ASSERT_EQ(storage->addRankingEntry(e, 0), AddOutcome::Stored);
        }
    }
    ASSERT_NO_FATAL_FAILURE(executeRaw(
        withoutCountTriggers() +
        "DROP TABLE ranking_speed_counts; DROP INDEX ranking_by_provider; DROP INDEX ranking_by_prefecture; "
        "DROP INDEX ranking_by_line_kind; DROP INDEX ranking_by_hour; ALTER TABLE ranking DROP COLUMN "
        "speed_band; "
        "ALTER TABLE ranking DROP COLUMN measured_hour; UPDATE schema_version SET version = 2"));
    const RankingStats stats = open()->rankingStats({}, 1);
    ASSERT_EQ(stats.byHour.size(), 2u);
    EXPECT_EQ(stats.byHour[0].name, "7");
    EXPECT_EQ(stats.byHour[1].name, "21");
    EXPECT_EQ(stats.byProvider.front().count, 4);
}

TEST(StorageRules, MeasuredHour)
{
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"2022/07/07 (木) 21:05:33", 21}, {"2022/07/07 00:00:00", 0}, {"2022/07/07 23:59:59", 23},
        {"2022/07/07 24:00:00", std::nullopt}, {"2022/07/07 9:05:33", std::nullopt}, {"不明", std::nullopt},
        {"12:", 12}, {":00", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [text, hour] : cases)
        EXPECT_EQ(StorageRules::measuredHour(text), hour) << text;
}

INSTANTIATE_TEST_SUITE_P(Kinds, StorageTest, testing::Values(Kind::Sqlite, Kind::Postgres), kindName);

// A file from before the schema had versions: its entries, doubles included,
// stay, and the rules apply from then on.
TEST(SqliteStorage, AdoptsAFileFromBeforeSchemaVersions)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.filePath(QStringLiteral("kestrin-server.sqlite3")).toStdString();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const char* const old = R"sql(
CREATE TABLE posts (number INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, subject TEXT NOT NULL,
    comment TEXT NOT NULL, color TEXT NOT NULL, address TEXT NOT NULL, posted_at_ms INTEGER NOT NULL,
    digest BLOB NOT NULL UNIQUE);
CREATE INDEX posts_by_address ON posts (address, posted_at_ms);
CREATE TABLE ranking (number INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, measured_at TEXT NOT NULL,
    prefecture TEXT NOT NULL, program_version TEXT NOT NULL, platform TEXT NOT NULL, line_kind TEXT NOT NULL,
    place TEXT NOT NULL, speed_plan TEXT NOT NULL, provider TEXT NOT NULL, line_supplier TEXT NOT NULL,
    file_size INTEGER NOT NULL, kbps REAL NOT NULL, mbps REAL NOT NULL, address TEXT NOT NULL,
    received_at_ms INTEGER NOT NULL);
CREATE INDEX ranking_by_speed ON ranking (mbps DESC);
INSERT INTO ranking (name, measured_at, prefecture, program_version, platform, line_kind, place, speed_plan,
    provider, line_supplier, file_size, kbps, mbps, address, received_at_ms)
VALUES ('二重', 'd', '東京', '1', '64bit', 'ADSL', 'p', 's', 'pr', 'ls', 1, 2.0, 3.0, '192.0.2.1', 1),
       ('二重', 'd', '東京', '1', '64bit', 'ADSL', 'p', 's', 'pr', 'ls', 1, 2.0, 3.0, '192.0.2.1', 1);
)sql";
    ASSERT_EQ(sqlite3_exec(db, old, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    const auto storage = openStorage("", dir.path().toStdString());
    EXPECT_EQ(storage->rankingEntries({}).size(), 2u);
    RankingEntry again = storage->rankingEntries({}).front();
    again.address = "192.0.2.2";
    EXPECT_EQ(storage->addRankingEntry(again, 0), AddOutcome::Duplicate);
}

TEST(OpenStorage, RefusesWhatItCannotOpenWithoutRepeatingTheUrl)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const char* const urls[] = {
        "mysql://kestrin:secret@localhost/board",
        "postgresql://kestrin:secret@/board?host=/nonexistent-kestrin-socket&connect_timeout=2",
    };
    for (const char* url : urls) {
        try {
            openStorage(url, dir.path().toStdString());
            ADD_FAILURE() << url << " opened";
        } catch (const StorageError& e) {
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
            EXPECT_GT(std::string(e.what()).size(), 20u) << e.what();
        }
    }
    EXPECT_THROW(openStorage("", "/nonexistent-kestrin-folder/data"), StorageError);
}

// A database that goes away fails each request with its cause; once it is
// back, the storage connects again by itself.
TEST(PostgresStorage, ReconnectsAfterTheDatabaseRestarts)
{
    if (!PostgresCluster::available())
        GTEST_SKIP() << PostgresCluster::unavailableReason().toStdString();
    PostgresCluster cluster;
    ASSERT_TRUE(cluster.start()) << cluster.errorText().toStdString();
    const QString url = cluster.createDatabase(QStringLiteral("restart"));
    ASSERT_FALSE(url.isEmpty()) << cluster.errorText().toStdString();
    const auto storage = openStorage(url.toStdString(), {});
    BoardPost before = post("前", "止める前", "192.0.2.1", 1);
    ASSERT_EQ(storage->addPost(before, 0), AddOutcome::Stored);
    // Several connections, all idle when the database goes.
    {
        std::vector<std::thread> readers;
        for (int i = 0; i < 4; ++i)
            readers.emplace_back([&storage] { EXPECT_NO_THROW(storage->posts(0, 20)); });
        for (std::thread& reader : readers)
            reader.join();
    }

    ASSERT_TRUE(cluster.stop()) << cluster.errorText().toStdString();
    EXPECT_THROW(storage->ping(), StorageError);
    BoardPost during = post("間", "止まっている間", "192.0.2.1", 2);
    try {
        storage->addPost(during, 0);
        ADD_FAILURE() << "a post was taken without a database";
    } catch (const StorageError& e) {
        EXPECT_GT(std::string(e.what()).size(), 10u);
    }

    ASSERT_TRUE(cluster.start()) << cluster.errorText().toStdString();
    EXPECT_NO_THROW(storage->ping());
    BoardPost after = post("後", "戻った後", "192.0.2.1", 3);
    EXPECT_EQ(storage->addPost(after, 0), AddOutcome::Stored);
    EXPECT_EQ(storage->postCount(), 2);
}

} // namespace
