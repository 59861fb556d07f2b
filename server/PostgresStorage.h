#pragma once

#include "server/Storage.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Posts and ranking entries in a PostgreSQL database, which several service
// instances may share. Each request borrows one of a few connections; a
// connection that broke is dropped and a new one made for the next request.
// The rules hold across instances: a post or entry is checked and stored in
// one transaction holding an advisory lock on its address (and for the
// ranking on its measurement), and a unique index keeps posts single.
class PostgresStorage final : public Storage
{
public:
    // At most this many connections per instance.
    static constexpr int kMaxConnections = 8;

    ~PostgresStorage() override;

    // Connects with a libpq URL ("postgresql://user@host:port/db?...") and
    // brings the schema up to date.
    static std::unique_ptr<PostgresStorage> open(const std::string& url);

    AddOutcome addPost(BoardPost& post, std::int64_t minIntervalMs) override;
    std::vector<BoardPost> posts(int offset, int count) override;
    std::int64_t postCount() override;

    AddOutcome addRankingEntry(RankingEntry& entry, std::int64_t minIntervalMs) override;
    std::vector<RankingEntry> rankingEntries(const RankingFilter& filter) override;
    std::vector<std::string> rankingLineKinds() override;

    void ping() override;

    class Connection;

private:
    class Lease;

    explicit PostgresStorage(std::string url);
    std::unique_ptr<Connection> borrow();
    void giveBack(std::unique_ptr<Connection> connection);

    const std::string m_url;
    std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<std::unique_ptr<Connection>> m_idle;
    int m_open = 0;
};
