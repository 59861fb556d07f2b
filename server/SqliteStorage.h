#pragma once

#include "server/Storage.h"

#include <filesystem>
#include <memory>
#include <mutex>

struct sqlite3;

// Posts and ranking entries in one SQLite file in WAL mode. Every commit is
// synced before the client hears of it, so a killed server loses nothing it
// has confirmed. One connection serves all threads, one statement at a time;
// each change runs in an immediate transaction, which also keeps the rules
// whole when two processes share the file.
class SqliteStorage final : public Storage
{
public:
    ~SqliteStorage() override;

    // Opens or creates the file and brings its schema up to date.
    static std::unique_ptr<SqliteStorage> open(const std::filesystem::path& file);

    AddOutcome addPost(BoardPost& post, std::int64_t minIntervalMs) override;
    std::vector<BoardPost> posts(int offset, int count) override;
    std::int64_t postCount() override;

    AddOutcome addRankingEntry(RankingEntry& entry, std::int64_t minIntervalMs) override;
    std::vector<RankingEntry> rankingEntries(const RankingFilter& filter) override;
    std::vector<std::string> rankingLineKinds() override;

    void ping() override;

private:
    explicit SqliteStorage(sqlite3* db) : m_db(db) {}
    void migrate();

    sqlite3* m_db;
    std::mutex m_mutex;
};
