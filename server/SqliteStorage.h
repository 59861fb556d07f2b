#pragma once

#include "server/Storage.h"

#include <memory>
#include <mutex>
#include <string>

struct sqlite3;

// Posts and ranking entries in one SQLite file in WAL mode. Every commit is
// synced before the client hears of it, so a killed server loses nothing it
// has confirmed. One connection serves all threads, one statement at a time.
class SqliteStorage final : public Storage
{
public:
    ~SqliteStorage() override;

    // Opens or creates the file; nullptr with error set when that fails.
    static std::unique_ptr<SqliteStorage> open(const std::string& path, std::string& error);

    PostOutcome addPost(BoardPost& post, std::int64_t minIntervalMs) override;
    std::vector<BoardPost> posts(int offset, int count) override;
    std::int64_t postCount() override;

    void addRankingEntry(RankingEntry& entry) override;
    std::vector<RankingEntry> rankingEntries(const RankingFilter& filter) override;
    std::vector<std::string> rankingLineKinds() override;

private:
    explicit SqliteStorage(sqlite3* db) : db_(db) {}
    [[noreturn]] void fail(const char* what) const;

    sqlite3* db_;
    std::mutex mutex_;
};
