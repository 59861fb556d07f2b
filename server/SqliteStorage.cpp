#include "server/SqliteStorage.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <utility>

namespace {

constexpr const char* kSchema = R"sql(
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
)sql";

// Name and comment identify a post for the duplicate rule; a digest keeps
// the unique index small whatever the comment's length.
std::string postDigest(const std::string& name, const std::string& comment)
{
    std::string input = name;
    input += '\0';
    input += comment;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw StorageError("cannot compute a digest");
    return std::string(reinterpret_cast<const char*>(digest), length);
}

class Statement
{
public:
    Statement(sqlite3* db, const char* sql) : db_(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw StorageError(std::string("prepare: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const std::string& text)
    {
        check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bindBlob(int index, const std::string& bytes)
    {
        check(sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(int index, std::int64_t value)
    {
        check(sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }
    Statement& bind(int index, double value)
    {
        check(sqlite3_bind_double(stmt_, index, value));
        return *this;
    }
    // true while a row is available.
    bool step()
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw StorageError(std::string("step: ") + sqlite3_errmsg(db_));
    }
    std::string text(int column) const
    {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    double real(int column) const { return sqlite3_column_double(stmt_, column); }
    bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

private:
    void check(int rc) const
    {
        if (rc != SQLITE_OK)
            throw StorageError(std::string("bind: ") + sqlite3_errmsg(db_));
    }

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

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
    explicit Transaction(sqlite3* db) : db_(db) { execute(db_, "BEGIN IMMEDIATE"); }
    ~Transaction()
    {
        if (!done_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit()
    {
        execute(db_, "COMMIT");
        done_ = true;
    }

private:
    sqlite3* db_;
    bool done_ = false;
};

} // namespace

SqliteStorage::~SqliteStorage()
{
    sqlite3_close_v2(db_);
}

void SqliteStorage::fail(const char* what) const
{
    throw StorageError(std::string(what) + ": " + sqlite3_errmsg(db_));
}

std::unique_ptr<SqliteStorage> SqliteStorage::open(const std::string& path, std::string& error)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        error = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return nullptr;
    }
    std::unique_ptr<SqliteStorage> storage(new SqliteStorage(db));
    try {
        sqlite3_busy_timeout(db, 5000);
        execute(db, "PRAGMA journal_mode=WAL");
        // FULL syncs the log at every commit: a confirmed post survives even a
        // power cut, not only a killed process.
        execute(db, "PRAGMA synchronous=FULL");
        execute(db, kSchema);
        Statement mode(db, "PRAGMA journal_mode");
        if (!mode.step() || mode.text(0) != "wal")
            throw StorageError("the file system does not allow write-ahead logging");
    } catch (const StorageError& e) {
        error = "cannot prepare " + path + ": " + e.what();
        return nullptr;
    }
    return storage;
}

PostOutcome SqliteStorage::addPost(BoardPost& post, std::int64_t minIntervalMs)
{
    std::lock_guard lock(mutex_);
    const std::string digest = postDigest(post.name, post.comment);
    Transaction transaction(db_);
    {
        Statement same(db_, "SELECT 1 FROM posts WHERE digest = ?1");
        same.bindBlob(1, digest);
        if (same.step())
            return PostOutcome::Duplicate;
    }
    if (minIntervalMs > 0) {
        Statement last(db_, "SELECT MAX(posted_at_ms) FROM posts WHERE address = ?1");
        last.bind(1, post.address);
        if (last.step() && !last.isNull(0) && post.postedAtMs - last.integer(0) < minIntervalMs
            && post.postedAtMs >= last.integer(0) - minIntervalMs)
            return PostOutcome::TooSoon;
    }
    Statement insert(db_, "INSERT INTO posts (name, subject, comment, color, address, posted_at_ms, digest) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    insert.bind(1, post.name).bind(2, post.subject).bind(3, post.comment).bind(4, post.color);
    insert.bind(5, post.address).bind(6, post.postedAtMs).bindBlob(7, digest);
    insert.step();
    post.number = sqlite3_last_insert_rowid(db_);
    transaction.commit();
    return PostOutcome::Stored;
}

std::vector<BoardPost> SqliteStorage::posts(int offset, int count)
{
    std::lock_guard lock(mutex_);
    Statement select(db_, "SELECT number, name, subject, comment, color, address, posted_at_ms FROM posts "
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
    std::lock_guard lock(mutex_);
    Statement count(db_, "SELECT COUNT(*) FROM posts");
    if (!count.step())
        fail("count");
    return count.integer(0);
}

void SqliteStorage::addRankingEntry(RankingEntry& entry)
{
    std::lock_guard lock(mutex_);
    Transaction transaction(db_);
    Statement insert(db_, "INSERT INTO ranking (name, measured_at, prefecture, program_version, platform, line_kind, "
                          "place, speed_plan, provider, line_supplier, file_size, kbps, mbps, address, received_at_ms) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
    insert.bind(1, entry.name).bind(2, entry.measuredAt).bind(3, entry.prefecture).bind(4, entry.programVersion);
    insert.bind(5, entry.platform).bind(6, entry.lineKind).bind(7, entry.place).bind(8, entry.speedPlan);
    insert.bind(9, entry.provider).bind(10, entry.lineSupplier).bind(11, entry.fileSize).bind(12, entry.kbps);
    insert.bind(13, entry.mbps).bind(14, entry.address).bind(15, entry.receivedAtMs);
    insert.step();
    entry.number = sqlite3_last_insert_rowid(db_);
    transaction.commit();
}

std::vector<RankingEntry> SqliteStorage::rankingEntries(const RankingFilter& filter)
{
    std::lock_guard lock(mutex_);
    Statement select(db_, "SELECT number, name, measured_at, prefecture, program_version, platform, line_kind, place, "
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
    std::lock_guard lock(mutex_);
    Statement select(db_, "SELECT DISTINCT line_kind FROM ranking ORDER BY line_kind");
    std::vector<std::string> kinds;
    while (select.step())
        kinds.push_back(select.text(0));
    return kinds;
}
