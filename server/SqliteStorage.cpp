/*
 * Stores board posts and ranking entries in one SQLite file behind the Storage interface. open()
 * opens the file, switches it to WAL with full syncing, checks that WAL took effect and runs
 * migrate(), which applies the numbered schema steps in one transaction. Statement wraps one
 * prepared statement and turns every failing prepare, bind or step into StorageError; Transaction
 * begins an immediate transaction and rolls it back on any exit before commit(). Each public
 * method holds m_mutex for its whole run, so the single connection serves one call at a time, and
 * each change checks its rules and inserts inside one transaction.
 */
#include "server/SqliteStorage.h"

#include "server/StorageRules.h"

#include <sqlite3.h>

#include <array>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

namespace {

// Each step brings the schema from its position to the next version; the
// version reached is kept in schema_version. Steps are only ever added.
// The first one adopts files made before versions were kept.
constexpr const char* kSchemaSteps[] = {
    R"sql(
CREATE TABLE IF NOT EXISTS posts (
    number INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    subject TEXT NOT NULL,
    comment TEXT NOT NULL,
    color TEXT NOT NULL,
    address TEXT NOT NULL,
    posted_at_ms INTEGER NOT NULL,
    digest BLOB NOT NULL UNIQUE
);
CREATE INDEX IF NOT EXISTS posts_by_address ON posts (address, posted_at_ms);
CREATE TABLE IF NOT EXISTS ranking (
    number INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    measured_at TEXT NOT NULL,
    prefecture TEXT NOT NULL,
    program_version TEXT NOT NULL,
    platform TEXT NOT NULL,
    line_kind TEXT NOT NULL,
    place TEXT NOT NULL,
    speed_plan TEXT NOT NULL,
    provider TEXT NOT NULL,
    line_supplier TEXT NOT NULL,
    file_size INTEGER NOT NULL,
    kbps REAL NOT NULL,
    mbps REAL NOT NULL,
    address TEXT NOT NULL,
    received_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS ranking_by_speed ON ranking (mbps DESC);
)sql",
    // The ranking's rules look entries up by measurement and by address.
    // Entries stored twice before the rules existed stay as they are.
    R"sql(
CREATE INDEX ranking_by_measurement ON ranking (name, measured_at, place, file_size, kbps, mbps);
CREATE INDEX ranking_by_address ON ranking (address, received_at_ms);
)sql",
    // The statistics group by these, each walking its index in speed order
    // with the filters' columns in it, so that no row is read.
    R"sql(
ALTER TABLE ranking ADD COLUMN measured_hour INTEGER;
UPDATE ranking SET measured_hour = CAST(substr(measured_at, instr(measured_at, ':') - 2, 2) AS INTEGER)
WHERE instr(measured_at, ':') > 2 AND substr(measured_at, instr(measured_at, ':') - 2, 2) GLOB '[0-9][0-9]'
    AND CAST(substr(measured_at, instr(measured_at, ':') - 2, 2) AS INTEGER) < 24;
CREATE INDEX ranking_by_provider ON ranking (provider, mbps, prefecture, line_kind);
CREATE INDEX ranking_by_prefecture ON ranking (prefecture, mbps, line_kind);
CREATE INDEX ranking_by_line_kind ON ranking (line_kind, mbps, prefecture);
CREATE INDEX ranking_by_hour ON ranking (measured_hour, mbps, prefecture, line_kind);
)sql",
    // The statistics' counts per speed band, filled for the entries there are;
    // the medians walk the indexes band by band.
    R"sql(
DROP INDEX ranking_by_provider;
DROP INDEX ranking_by_prefecture;
DROP INDEX ranking_by_line_kind;
DROP INDEX ranking_by_hour;
CREATE INDEX ranking_by_provider ON ranking (provider, speed_band, mbps, prefecture, line_kind);
CREATE INDEX ranking_by_prefecture ON ranking (prefecture, speed_band, mbps, line_kind);
CREATE INDEX ranking_by_line_kind ON ranking (line_kind, speed_band, mbps, prefecture);
CREATE INDEX ranking_by_hour ON ranking (measured_hour, speed_band, mbps, prefecture, line_kind);
CREATE TABLE ranking_speed_counts (
    scope INTEGER NOT NULL,
    prefecture TEXT NOT NULL,
    line_kind TEXT NOT NULL,
    dimension INTEGER NOT NULL,
    group_value TEXT NOT NULL,
    speed_band INTEGER NOT NULL,
    entries INTEGER NOT NULL,
    PRIMARY KEY (scope, prefecture, line_kind, dimension, group_value, speed_band)
) WITHOUT ROWID;
)sql",
};
// The version a fully migrated file records: the number of steps, which is 4.
constexpr int kSchemaVersion = static_cast<int>(std::size(kSchemaSteps));

// The schema step that brings the schema from version to version + 1.
std::string migration(int version)
{
    // version must lie in [0, kSchemaVersion); migrate() calls this only within that range.
    std::string sql = kSchemaSteps[version];
    // The fourth step is wrapped in SQL from StorageRules, in the SQLite dialect: what
    // speedBandColumn gives goes before it and what speedCountsSetUp gives goes after it.
    if (version == 3)
        sql = StorageRules::speedBandColumn(StorageRules::SqlDialect::Sqlite) + sql +
              StorageRules::speedCountsSetUp(StorageRules::SqlDialect::Sqlite);
    return sql;
}

class Statement
{
public:
    Statement(sqlite3* db, const char* sql) : m_db(db)
    {
        // -1 lets SQLite read the SQL up to its terminating zero; the tail is ignored, so only the
        // first statement in the text is prepared.
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            throw StorageError(std::string("prepare: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    // A copy would finalize the same handle twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const std::string& text)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the argument may be a temporary that is
        // gone before step() runs.
        check(sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bindBlob(int index, const std::string& bytes)
    {
        check(sqlite3_bind_blob(m_stmt, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(int index, std::int64_t value)
    {
        check(sqlite3_bind_int64(m_stmt, index, value));
        return *this;
    }
    Statement& bind(int index, std::optional<int> value)
    {
        // An empty optional binds SQL NULL.
        check(value ? sqlite3_bind_int64(m_stmt, index, *value) : sqlite3_bind_null(m_stmt, index));
        return *this;
    }
    Statement& bind(int index, double value)
    {
        check(sqlite3_bind_double(m_stmt, index, value));
        return *this;
    }
    // Needed before a prepared statement runs again; bindings survive a reset, so rankingStats
    // rebinds every parameter on each use.
    void reset() { sqlite3_reset(m_stmt); }
    // true while a row is available.
    bool step()
    {
        // Any result other than a row or the end, such as SQLITE_BUSY after the busy timeout,
        // becomes StorageError.
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw StorageError(std::string("step: ") + sqlite3_errmsg(m_db));
    }
    std::string text(int column) const
    {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        // A NULL column gives an empty string; taking the byte count keeps any zero bytes inside
        // the text.
        return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))) : std::string();
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    double real(int column) const { return sqlite3_column_double(m_stmt, column); }
    bool isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

private:
    void check(int rc) const
    {
        if (rc != SQLITE_OK)
            throw StorageError(std::string("bind: ") + sqlite3_errmsg(m_db));
    }

    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// Runs one or more statements separated by semicolons, as the schema steps contain; the message is
// copied before SQLite's buffer is freed and thrown.
void execute(sqlite3* db, const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        throw StorageError(text);
    }
}

// Rolls back unless committed, so that a failed step leaves no transaction open.
class Transaction
{
public:
    // IMMEDIATE takes the write lock at once, so another process cannot write between this
    // transaction's checks and its insert.
    explicit Transaction(sqlite3* db) : m_db(db) { execute(m_db, "BEGIN IMMEDIATE"); }
    ~Transaction()
    {
        // The result is ignored, since a destructor must not throw.
        if (!m_done)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit()
    {
        execute(m_db, "COMMIT");
        // Set only after COMMIT succeeded; a failed COMMIT still leads to a rollback in the
        // destructor.
        m_done = true;
    }

private:
    sqlite3* m_db;
    bool m_done = false;
};

} // namespace

SqliteStorage::~SqliteStorage()
{
    sqlite3_close_v2(m_db);
}

std::unique_ptr<SqliteStorage> SqliteStorage::open(const std::filesystem::path& file)
{
    sqlite3* db = nullptr;
    // NOMUTEX drops SQLite's own locking of the connection; m_mutex serializes every use of it
    // instead.
    const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        // A failed open may return no handle, so the message then comes from the result code; a
        // returned handle is still closed before throwing.
        const std::string cause = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        throw StorageError("cannot open " + file.string() + ": " + cause);
    }
    // Owned from here, so a throw below closes the connection through the destructor.
    std::unique_ptr<SqliteStorage> storage(new SqliteStorage(db));
    try {
        // Waits up to five seconds for another process's lock before a statement fails with
        // SQLITE_BUSY.
        sqlite3_busy_timeout(db, 5000);
        execute(db, "PRAGMA journal_mode=WAL");
        // FULL syncs the log at every commit: a confirmed post survives even a
        // power cut, not only a killed process.
        execute(db, "PRAGMA synchronous=FULL");
        {
            // Asking for WAL can leave another journal mode in place without an error; reading the
            // mode back makes that a startup failure.
            Statement mode(db, "PRAGMA journal_mode");
            if (!mode.step() || mode.text(0) != "wal")
                throw StorageError("the file system does not allow write-ahead logging");
        }
        storage->migrate();
    } catch (const StorageError& e) {
        // Every failure during preparation is reported with the file's name.
        throw StorageError("cannot prepare " + file.string() + ": " + e.what());
    }
    return storage;
}

void SqliteStorage::migrate()
{
    // The whole migration is one transaction: a failing step leaves the file at its old version
    // with no half-applied schema.
    Transaction transaction(m_db);
    execute(m_db, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    int version = 0;
    {
        Statement select(m_db, "SELECT version FROM schema_version");
        // A file without a row is either new or made before versions were kept; both start at 0,
        // and step 0 uses IF NOT EXISTS so that existing tables are adopted.
        if (select.step())
            version = static_cast<int>(select.integer(0));
        else
            execute(m_db, "INSERT INTO schema_version (version) VALUES (0)");
    }
    // A file migrated by a newer server is refused rather than used with a schema this code does
    // not know.
    if (version > kSchemaVersion)
        throw StorageError("schema version " + std::to_string(version) + " is newer than this server's "
                           + std::to_string(kSchemaVersion));
    // Example: a file at version 1 runs steps 1, 2 and 3 and ends at 4; a new file runs all four
    // from 0.
    for (; version < kSchemaVersion; ++version)
        execute(m_db, migration(version).c_str());
    // Written even when no step ran, which stores the same number again.
    Statement update(m_db, "UPDATE schema_version SET version = ?1");
    update.bind(1, std::int64_t{version});
    update.step();
    transaction.commit();
}

AddOutcome SqliteStorage::addPost(BoardPost& post, std::int64_t minIntervalMs)
{
    std::lock_guard lock(m_mutex);
    // The digest is made from name and comment only, so the same text under another subject or
    // colour counts as a duplicate.
    const std::string digest = StorageRules::postDigest(post.name, post.comment);
    // The checks and the insert share one transaction; every early return rolls it back through
    // the destructor.
    Transaction transaction(m_db);
    {
        Statement same(m_db, "SELECT 1 FROM posts WHERE digest = ?1");
        same.bindBlob(1, digest);
        // A duplicate is reported before the interval is checked, so resending a stored post
        // yields Duplicate, never TooSoon.
        if (same.step())
            return AddOutcome::Duplicate;
    }
    {
        Statement last(m_db, "SELECT MAX(posted_at_ms) FROM posts WHERE address = ?1");
        last.bind(1, post.address);
        // MAX over no rows yields one NULL row, so the first post from an address skips the
        // interval test.
        if (last.step() && !last.isNull(0)
            && StorageRules::tooSoon(post.postedAtMs, last.integer(0), minIntervalMs))
            return AddOutcome::TooSoon;
    }
    Statement insert(m_db, "INSERT INTO posts (name, subject, comment, color, address, posted_at_ms, digest) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    insert.bind(1, post.name).bind(2, post.subject).bind(3, post.comment).bind(4, post.color);
    insert.bind(5, post.address).bind(6, post.postedAtMs).bindBlob(7, digest);
    insert.step();
    // The number AUTOINCREMENT gave this row, written back into the caller's post.
    post.number = sqlite3_last_insert_rowid(m_db);
    transaction.commit();
    return AddOutcome::Stored;
}

std::vector<BoardPost> SqliteStorage::posts(int offset, int count)
{
    std::lock_guard lock(m_mutex);
    // Newest first; offset counts posts from the newest one.
    Statement select(m_db, "SELECT number, name, subject, comment, color, address, posted_at_ms FROM posts "
                           "ORDER BY number DESC LIMIT ?1 OFFSET ?2");
    select.bind(1, std::int64_t{count}).bind(2, std::int64_t{offset});
    std::vector<BoardPost> result;
    while (select.step()) {
        BoardPost post;
        post.number = select.integer(0);
        post.name = select.text(1);
        post.subject = select.text(2);
        post.comment = select.text(3);
        post.color = select.text(4);
        post.address = select.text(5);
        post.postedAtMs = select.integer(6);
        result.push_back(std::move(post));
    }
    return result;
}

std::int64_t SqliteStorage::postCount()
{
    std::lock_guard lock(m_mutex);
    // COUNT always returns exactly one row, so the single step needs no check.
    Statement count(m_db, "SELECT COUNT(*) FROM posts");
    count.step();
    return count.integer(0);
}

AddOutcome SqliteStorage::addRankingEntry(RankingEntry& entry, std::int64_t minIntervalMs)
{
    std::lock_guard lock(m_mutex);
    Transaction transaction(m_db);
    {
        // An entry counts as stored already when the same measurement (name, time, place, file
        // size and both speeds) exists, whatever address sent it; ranking_by_measurement serves
        // this lookup.
        Statement same(m_db, "SELECT 1 FROM ranking WHERE name = ?1 AND measured_at = ?2 AND place = ?3 "
                             "AND file_size = ?4 AND kbps = ?5 AND mbps = ?6");
        same.bind(1, entry.name).bind(2, entry.measuredAt).bind(3, entry.place).bind(4, entry.fileSize);
        same.bind(5, entry.kbps).bind(6, entry.mbps);
        if (same.step())
            return AddOutcome::Duplicate;
    }
    {
        // Same rule as for posts: a NULL maximum means no earlier entry from this address.
        Statement last(m_db, "SELECT MAX(received_at_ms) FROM ranking WHERE address = ?1");
        last.bind(1, entry.address);
        if (last.step() && !last.isNull(0)
            && StorageRules::tooSoon(entry.receivedAtMs, last.integer(0), minIntervalMs))
            return AddOutcome::TooSoon;
    }
    Statement insert(m_db, "INSERT INTO ranking (name, measured_at, prefecture, program_version, platform, line_kind, "
                           "place, speed_plan, provider, line_supplier, file_size, kbps, mbps, address, received_at_ms, "
                           "measured_hour) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)");
    insert.bind(1, entry.name).bind(2, entry.measuredAt).bind(3, entry.prefecture).bind(4, entry.programVersion);
    insert.bind(5, entry.platform).bind(6, entry.lineKind).bind(7, entry.place).bind(8, entry.speedPlan);
    insert.bind(9, entry.provider).bind(10, entry.lineSupplier).bind(11, entry.fileSize).bind(12, entry.kbps);
    insert.bind(13, entry.mbps).bind(14, entry.address).bind(15, entry.receivedAtMs);
    // measured_hour is derived here from the measurement text, not supplied by the caller.
    insert.bind(16, StorageRules::measuredHour(entry.measuredAt));
    insert.step();
    entry.number = sqlite3_last_insert_rowid(m_db);
    // Built once per process; a function-local static is initialized only once even when several
    // threads arrive together.
    static const std::string countsSql = StorageRules::speedCountsAdd(StorageRules::SqlDialect::Sqlite);
    // Adds the new row to the speed counts inside the same transaction, so counts and entries
    // commit or roll back together.
    Statement counts(m_db, countsSql.c_str());
    counts.bind(1, entry.number);
    counts.step();
    transaction.commit();
    return AddOutcome::Stored;
}

std::vector<RankingEntry> SqliteStorage::rankingEntries(const RankingFilter& filter)
{
    std::lock_guard lock(m_mutex);
    Statement select(m_db, "SELECT number, name, measured_at, prefecture, program_version, platform, line_kind, place, "
                          "speed_plan, provider, line_supplier, file_size, kbps, mbps, address, received_at_ms "
                          "FROM ranking WHERE (?1 = '' OR prefecture = ?1) AND (?2 = '' OR line_kind = ?2) "
                          "ORDER BY mbps DESC, number ASC LIMIT ?3");
    select.bind(1, filter.prefecture).bind(2, filter.lineKind).bind(3, std::int64_t{filter.limit});
    std::vector<RankingEntry> result;
    while (select.step()) {
        RankingEntry e;
        e.number = select.integer(0);
        e.name = select.text(1);
        e.measuredAt = select.text(2);
        e.prefecture = select.text(3);
        e.programVersion = select.text(4);
        e.platform = select.text(5);
        e.lineKind = select.text(6);
        e.place = select.text(7);
        e.speedPlan = select.text(8);
        e.provider = select.text(9);
        e.lineSupplier = select.text(10);
        e.fileSize = select.integer(11);
        e.kbps = select.real(12);
        e.mbps = select.real(13);
        e.address = select.text(14);
        e.receivedAtMs = select.integer(15);
        result.push_back(std::move(e));
    }
    return result;
}

std::vector<std::string> SqliteStorage::rankingLineKinds()
{
    std::lock_guard lock(m_mutex);
    Statement select(
        m_db, "SELECT DISTINCT group_value FROM ranking_speed_counts "
              "WHERE scope = 0 AND prefecture = '' AND line_kind = '' AND dimension = 2 AND entries > 0 "
              "ORDER BY 1");
    std::vector<std::string> kinds;
    while (select.step())
        kinds.push_back(select.text(0));
    return kinds;
}

RankingStats SqliteStorage::rankingStats(const RankingFilter& filter, int minCount)
{
    std::lock_guard lock(m_mutex);
    std::vector<StorageRules::SpeedBandCount> counts;
    {
        static const std::string countsSql = StorageRules::speedCountsQuery(StorageRules::SqlDialect::Sqlite);
        Statement select(m_db, countsSql.c_str());
        // The scope number follows from which filters are set and picks the matching rows of the
        // counts table.
        select.bind(1, std::int64_t{StorageRules::statsScope(filter.prefecture, filter.lineKind)});
        select.bind(2, filter.prefecture).bind(3, filter.lineKind);
        while (select.step()) {
            counts.push_back({static_cast<std::size_t>(select.integer(0)), select.text(1),
                              static_cast<int>(select.integer(2)), select.integer(3)});
        }
    }
    // Worked out from the band counts alone: which groups get a median, and for each the
    // dimension, band range and the take and skip values its query needs.
    const std::vector<StorageRules::MedianProbe> probes = StorageRules::medianProbes(counts, minCount);
    // One median query text per statistics column, built on first use and shared by all later
    // calls.
    static const auto medianSql = [] {
        std::array<std::string, std::size(StorageRules::kRankingStatsColumns)> texts;
        for (std::size_t i = 0; i < texts.size(); ++i)
            texts[i] = StorageRules::medianQuery(i, StorageRules::SqlDialect::Sqlite);
        return texts;
    }();
    // Prepared once per call and reused across probes with reset(); a probe's dimension picks its
    // statement.
    std::vector<std::unique_ptr<Statement>> medianQueries;
    for (const std::string& sql : medianSql)
        medianQueries.push_back(std::make_unique<Statement>(m_db, sql.c_str()));
    std::vector<double> medians;
    medians.reserve(probes.size());
    for (const StorageRules::MedianProbe& probe : probes) {
        Statement& median = *medianQueries[probe.dimension];
        median.reset();
        median.bind(1, probe.group)
            .bind(2, std::int64_t{probe.firstBand})
            .bind(3, std::int64_t{probe.lastBand});
        median.bind(4, filter.prefecture).bind(5, filter.lineKind).bind(6, std::int64_t{probe.take});
        median.bind(7, probe.skip);
        // No value means the counts promised rows that the band range does not hold; this is
        // reported rather than returning a wrong median.
        if (!median.step() || median.isNull(0))
            throw StorageError("ranking statistics: the counts of " + probe.group +
                               " disagree with its entries");
        medians.push_back(median.real(0));
    }
    // medians holds one value per probe, in probe order.
    return StorageRules::rankingStats(probes, medians);
}

void SqliteStorage::ping()
{
    std::lock_guard lock(m_mutex);
    // A trivial query that still takes the lock and steps on the connection, so a failing
    // connection surfaces as StorageError.
    Statement select(m_db, "SELECT 1");
    select.step();
}
