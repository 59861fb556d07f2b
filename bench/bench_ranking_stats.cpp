// How long the ranking's statistics page takes over 1,000,000 entries, on SQLite and on PostgreSQL,
// against the plain ranking page (the fastest 500, one index walk) on the same storage. The same
// generated entries go into both. Prints one table.
#include "server/RankingService.h"
#include "server/Storage.h"
#include "server/StorageRules.h"
#include "tests/server/Fetch.h"
#include "tests/server/InProcessServer.h"
#include "tests/testsupport/PostgresCluster.h"

#include "BenchStats.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The number of rows loaded into each storage; both fills loop this many times from the same seed,
// so SQLite and PostgreSQL hold identical entries.
constexpr int kEntries = 1'000'000;
// The timed requests per path after the cold one; median and worst are taken over these.
constexpr int kRounds = 7;
// The entries registered through the storage after the page timings, each in its own call.
constexpr int kAdded = 200;

// How long filling the statistics' counts for all entries took (as the schema update does): SQLite,
// PostgreSQL.
double countsFillSeconds[2] = {0, 0};

// The fixed choices a generated row draws from by index; because these arrays live for the whole
// run, their strings can be bound to SQLite without a copy.
const char* const kPrefectures[] = {"北海道", "宮城", "東京", "神奈川", "埼玉", "千葉", "愛知", "大阪", "京都",
                                    "兵庫", "広島", "福岡", "沖縄"};
const char* const kLineKinds[] = {"FTTH(1G) (光ファイバー)", "FTTH(10G) (光ファイバー)", "ADSL", "CATV", "LTE", "5G"};

// One generated entry's varying fields; every other column of an inserted row is the same constant
// for all rows, and prefecture and lineKind point into the static tables above.
struct Row
{
    std::string provider;
    const char* prefecture;
    const char* lineKind;
    std::string measuredAt;
    double mbps;
};

// The n-th generated entry: 300 providers of very different sizes, speeds spread over three orders of
// magnitude, measurements at every hour.
Row generated(std::mt19937_64& random)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Row row;
    // The product of two uniform draws piles up near zero, so low provider numbers get far more
    // entries than high ones; for example 0.5 × 0.5 gives provider 75, and the result always lies
    // from 0 to 299.
    const int provider = static_cast<int>(300 * unit(random) * unit(random));
    row.provider = "プロバイダ" + std::to_string(provider);
    // Raw 64-bit generator output taken modulo the table size picks the entry.
    row.prefecture = kPrefectures[random() % std::size(kPrefectures)];
    row.lineKind = kLineKinds[random() % std::size(kLineKinds)];
    char date[64];
    // The day stops at 28 so every month's date exists; the text in parentheses is the same
    // whatever the date.
    std::snprintf(date, sizeof date, "2026/%02d/%02d (月) %02d:%02d:%02d", static_cast<int>(1 + random() % 12),
                  static_cast<int>(1 + random() % 28), static_cast<int>(random() % 24),
                  static_cast<int>(random() % 60), static_cast<int>(random() % 60));
    row.measuredAt = date;
    // e raised to a uniform value in [0, 7) gives speeds from 1 to about 1097 Mbps, spread evenly
    // on a logarithmic scale, then rounded to three decimals.
    row.mbps = std::round(std::exp(unit(random) * 7.0) * 1000.0) / 1000.0;
    return row;
}

// Reads the two digits before the first colon, so a time of 14:07:09 gives 14; every generated
// measuredAt has its first colon after the hour's two digits.
int hourOf(const std::string& measuredAt)
{
    return std::atoi(measuredAt.c_str() + measuredAt.find(':') - 2);
}

void fillSqlite(const std::string& file)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK)
        std::exit(1);
    // One transaction around all million inserts, so SQLite does not commit each row on its own.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    // Columns that never vary are literals; ?6 appears twice, so the database computes kbps as
    // mbps × 1000 itself.
    sqlite3_prepare_v2(db,
                       "INSERT INTO ranking (name, measured_at, prefecture, program_version, platform, line_kind, "
                       "place, speed_plan, provider, line_supplier, file_size, kbps, mbps, address, received_at_ms, "
                       "measured_hour) VALUES (?1, ?2, ?3, '1.55.0.0', '64bit', ?4, '', '1G', ?5, '', 28000000, "
                       "?6 * 1000, ?6, ?7, 0, ?8)",
                       -1, &insert, nullptr);
    // Seed 22, the same as fillPostgres uses, so both databases receive the same sequence of rows.
    std::mt19937_64 random(22);
    for (int i = 0; i < kEntries; ++i) {
        const Row row = generated(random);
        const std::string name = "n" + std::to_string(i);
        // A distinct address per entry from i's three low bytes; since 1,000,000 is below 2^24,
        // the second byte (i >> 16) stays below 16.
        const std::string address = "10." + std::to_string(i >> 16) + "." + std::to_string((i >> 8) & 255) + "."
            + std::to_string(i & 255);
        // SQLITE_TRANSIENT makes SQLite copy these strings, which end with the loop pass; the
        // table strings can be SQLITE_STATIC because they outlive the statement.
        sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, row.measuredAt.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, row.prefecture, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, row.lineKind, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 5, row.provider.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 6, row.mbps);
        sqlite3_bind_text(insert, 7, address.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 8, hourOf(row.measuredAt));
        if (sqlite3_step(insert) != SQLITE_DONE) {
            std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
        // Resetting lets the same prepared statement run again; each binding is overwritten on the
        // next pass.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    // The counts the storage keeps with each entry, filled as the schema update fills them.
    const std::string counts = "DELETE FROM ranking_speed_counts; " + StorageRules::speedCountsFill();
    QElapsedTimer fill;
    fill.start();
    if (sqlite3_exec(db, counts.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // Read after COMMIT, so the figure includes writing the fill's changes, not just computing
    // them.
    countsFillSeconds[0] = fill.nsecsElapsed() / 1e9;
    sqlite3_close(db);
}

// The copy format's text: tabs, line breaks and backslashes never occur in the generated values.
void fillPostgres(const std::string& url)
{
    PGconn* connection = PQconnectdb(url.c_str());
    PGresult* started = PQexec(connection,
                               "COPY ranking (name, measured_at, prefecture, program_version, platform, line_kind, "
                               "place, speed_plan, provider, line_supplier, file_size, kbps, mbps, address, "
                               "received_at_ms, measured_hour) FROM STDIN");
    if (PQresultStatus(started) != PGRES_COPY_IN) {
        std::fprintf(stderr, "postgres: %s\n", PQerrorMessage(connection));
        std::exit(1);
    }
    PQclear(started);
    std::mt19937_64 random(22);
    std::string buffer;
    // The same seed 22 as fillSqlite, giving the same rows in the same order.
    for (int i = 0; i < kEntries; ++i) {
        const Row row = generated(random);
        char speeds[96];
        // %.17g prints enough digits that the value parsed by PostgreSQL equals the double,
        // matching what SQLite receives as a bound double.
        std::snprintf(speeds, sizeof speeds, "%.17g\t%.17g", row.mbps * 1000, row.mbps);
        // Fields follow the COPY column list; the empty fields between adjacent tabs are place and
        // line_supplier, which text COPY reads as empty strings rather than nulls.
        buffer += "n" + std::to_string(i) + '\t' + row.measuredAt + '\t' + row.prefecture + "\t1.55.0.0\t64bit\t"
            + row.lineKind + "\t\t1G\t" + row.provider + "\t\t28000000\t" + speeds + "\t10."
            + std::to_string(i >> 16) + "." + std::to_string((i >> 8) & 255) + "." + std::to_string(i & 255)
            + "\t0\t" + std::to_string(hourOf(row.measuredAt)) + '\n';
        // Sends in chunks of a little over 1 MiB, and flushes the remainder with the last row so
        // nothing is left in the buffer.
        if (buffer.size() > (1 << 20) || i + 1 == kEntries) {
            PQputCopyData(connection, buffer.data(), static_cast<int>(buffer.size()));
            buffer.clear();
        }
    }
    // Ends the copy; the result fetched next reports whether the whole load succeeded.
    PQputCopyEnd(connection, nullptr);
    PGresult* done = PQgetResult(connection);
    if (PQresultStatus(done) != PGRES_COMMAND_OK) {
        std::fprintf(stderr, "postgres: %s\n", PQerrorMessage(connection));
        std::exit(1);
    }
    PQclear(done);
    const std::string counts = "DELETE FROM ranking_speed_counts; " + StorageRules::speedCountsFill();
    QElapsedTimer fill;
    fill.start();
    // PQexec runs both statements of the string in one call as one implicit transaction, so the
    // time below covers the delete, the fill and the commit.
    PGresult* filled = PQexec(connection, counts.c_str());
    countsFillSeconds[1] = fill.nsecsElapsed() / 1e9;
    if (PQresultStatus(filled) != PGRES_COMMAND_OK) {
        std::fprintf(stderr, "postgres: %s\n", PQerrorMessage(connection));
        std::exit(1);
    }
    PQclear(filled);
    // What autovacuum does to a table this size soon after such a load.
    PQclear(PQexec(connection, "VACUUM ANALYZE ranking"));
    PQclear(PQexec(connection, "VACUUM ANALYZE ranking_speed_counts"));
    PQfinish(connection);
}

// One path's figures across the cold request and the kRounds timed ones.
struct Timing
{
    double firstMs = 0; // the first request, before the database's caches hold the pages it reads
    std::vector<double> ms;
    // The body size of the last timed answer.
    std::size_t bytes = 0;
};

// Times one request end to end; any status but 200 ends the program, so every figure comes from a
// successful page, and the ten-minute limit lets a slow cold page finish.
FetchResult timedFetch(const std::string& url, double& ms)
{
    FetchOptions options;
    options.timeoutMs = 600'000;
    QElapsedTimer timer;
    timer.start();
    FetchResult result = fetch(url, options);
    ms = timer.nsecsElapsed() / 1e6;
    if (result.status != 200) {
        std::fprintf(stderr, "%s answered %ld\n", url.c_str(), result.status);
        std::exit(1);
    }
    return result;
}

// Each path once cold, then kRounds rounds that ask every path in turn, so that the peer and the pages
// share whatever the machine does meanwhile.
std::vector<Timing> timePaths(const InProcessServer& server, const std::vector<std::string>& paths)
{
    // One Timing per path, at the same index as the path.
    std::vector<Timing> timings(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
        timedFetch(server.url(paths[i]), timings[i].firstMs);
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            double ms = 0;
            timings[i].bytes = timedFetch(server.url(paths[i]), ms).body.size();
            timings[i].ms.push_back(ms);
        }
    }
    return timings;
}

// Serves the ranking pages from an in-process server over the given storage, prints one table row
// per page, then times kAdded direct registrations.
void measure(const char* kind, Storage& storage)
{
    RankingService ranking(storage, 0);
    InProcessServer server;
    ranking.attachTo(server.routes);
    if (!server.start())
        std::exit(1);
    const std::vector<std::string> paths = {"/ranking/", "/ranking/stats", "/ranking/stats.json",
                                            "/ranking/stats?pref=%E6%9D%B1%E4%BA%AC",
                                            "/ranking/stats?kind=ADSL"};
    const std::vector<Timing> timings = timePaths(server, paths);
    // The first path is the plain ranking page, the peer every other page's ratio is taken
    // against.
    const Timing& plain = timings.front();
    // The peer's own ratio is 1.0 by definition.
    std::printf("| %-10s | %-38s | %9.1f | %9.1f | %9.1f | %8zu | %5s |\n", kind, "/ranking/ (peer: fastest 500)",
                plain.firstMs, median(plain.ms), worst(plain.ms), plain.bytes, "1.0");
    for (std::size_t i = 1; i < paths.size(); ++i) {
        const Timing& stats = timings[i];
        std::printf("| %-10s | %-38s | %9.1f | %9.1f | %9.1f | %8zu | %5.1f |\n", kind, paths[i].c_str(),
                    stats.firstMs, median(stats.ms), worst(stats.ms), stats.bytes,
                    median(stats.ms) / median(plain.ms));
    }
    // What keeping the counts costs a registration: entries added one by one, each in its own transaction.
    std::mt19937_64 random(99);
    std::vector<double> addMs;
    for (int i = 0; i < kAdded; ++i) {
        const Row row = generated(random);
        RankingEntry entry;
        entry.name = "added" + std::to_string(i);
        entry.measuredAt = row.measuredAt;
        entry.prefecture = row.prefecture;
        entry.programVersion = "1.55.0.0";
        entry.platform = "64bit";
        entry.lineKind = row.lineKind;
        entry.speedPlan = "1G";
        entry.provider = row.provider;
        entry.fileSize = 28'000'000;
        entry.kbps = row.mbps * 1000;
        entry.mbps = row.mbps;
        entry.address = "192.0.2." + std::to_string(i);
        QElapsedTimer timer;
        timer.start();
        // Any outcome other than Stored ends the program, so every timing is of an entry that was
        // kept.
        if (storage.addRankingEntry(entry, 0) != AddOutcome::Stored)
            std::exit(1);
        addMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    // The first registration is shown apart from the median and worst of all of them.
    std::printf("| %-10s | %-38s | %9.2f | %9.2f | %9.2f | %8s | %5s |\n", kind,
                "add one entry (storage call)", addMs.front(), median(addMs), worst(addMs), "-", "-");
}

} // namespace

int main()
{
    // Line-buffered stdout, so each table row appears as soon as it is printed, even when the
    // output goes to a pipe or file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::printf("Ranking statistics over %d generated entries, %d rounds each (ms)\n\n", kEntries, kRounds);
    std::printf("| %-10s | %-38s | %9s | %9s | %9s | %8s | %5s |\n", "storage", "page", "first", "median", "worst",
                "bytes", "ratio");
    std::printf("|------------|----------------------------------------|-----------|-----------|-----------|----------|"
                "-------|\n");
    {
        // The storage is opened first on the temporary directory; the rows are then written
        // straight into the database file in that directory, not through the storage's insert
        // path.
        const auto storage = openStorage("", dir.path().toStdString());
        fillSqlite(dir.filePath(QStringLiteral("kestrin-server.sqlite3")).toStdString());
        measure("SQLite", *storage);
    }
    // Without PostgreSQL the run ends with status 0 after printing the SQLite rows and the reason.
    if (!PostgresCluster::available()) {
        std::printf("\nPostgreSQL: %s\n", PostgresCluster::unavailableReason().toUtf8().constData());
        return 0;
    }
    PostgresCluster cluster;
    if (!cluster.start()) {
        std::fprintf(stderr, "%s\n", cluster.errorText().toUtf8().constData());
        return 1;
    }
    const std::string url = cluster.createDatabase(QStringLiteral("bench")).toStdString();
    // As with SQLite, the storage is opened on the new database before the bulk load writes into
    // its tables.
    const auto storage = openStorage(url, {});
    fillPostgres(url);
    measure("PostgreSQL", *storage);
    std::printf("\nFilling the counts for %d stored entries (the schema update's step): SQLite %.1f s, "
                "PostgreSQL %.1f s.\n",
                kEntries, countsFillSeconds[0], countsFillSeconds[1]);
    std::printf(
        "\nfirst: the first request; median and worst of the next %d, the pages asked in turn; ratio: the\n"
        "page's median over the plain ranking page's on the same storage.\n",
        kRounds);
    return 0;
}
