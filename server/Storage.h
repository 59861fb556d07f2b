#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Unix time in the milliseconds that posts and entries are stamped with.
inline std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// What the board and the ranking keep. Texts are UTF-8.
struct BoardPost
{
    std::int64_t number = 0; // given by the storage
    std::string name;
    std::string subject;
    std::string comment;
    std::string color;
    std::string address;        // the peer that posted it
    std::int64_t postedAtMs = 0; // Unix time
};

struct RankingEntry
{
    std::int64_t number = 0;
    std::string name;
    std::string measuredAt; // the client's own date text
    std::string prefecture;
    std::string programVersion;
    std::string platform;
    std::string lineKind;
    std::string place;
    std::string speedPlan;
    std::string provider;
    std::string lineSupplier;
    std::int64_t fileSize = 0;
    double kbps = 0;
    double mbps = 0;
    std::string address;
    std::int64_t receivedAtMs = 0;
};

struct RankingFilter
{
    std::string prefecture; // empty: any
    std::string lineKind;   // empty: any
    int limit = 500;
};

// Outcome of adding a post or a ranking entry; the rules are checked and the
// record stored in one step, so that two racing each other cannot both pass,
// even when two service instances share one database.
enum class AddOutcome { Stored, Duplicate, TooSoon };

// The storage behind the board and the ranking: a SQLite file for one
// instance, a PostgreSQL database for several instances serving one community.
// Every member throws StorageError when the storage fails; the message names
// the step and carries the database's own text.
class Storage
{
public:
    virtual ~Storage() = default;

    // Stores the post unless a post with the same name and comment exists, or
    // the same address posted less than minIntervalMs before postedAtMs.
    virtual AddOutcome addPost(BoardPost& post, std::int64_t minIntervalMs) = 0;
    // Newest first.
    virtual std::vector<BoardPost> posts(int offset, int count) = 0;
    virtual std::int64_t postCount() = 0;

    // Stores the entry unless the same measurement is registered already (same
    // name, measurement date, place, file size and speeds), or the same address
    // registered an entry less than minIntervalMs before receivedAtMs.
    virtual AddOutcome addRankingEntry(RankingEntry& entry, std::int64_t minIntervalMs) = 0;
    // Fastest first.
    virtual std::vector<RankingEntry> rankingEntries(const RankingFilter& filter) = 0;
    virtual std::vector<std::string> rankingLineKinds() = 0;

    // Returns when the database answers a trivial query.
    virtual void ping() = 0;
};

class StorageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The storage a database URL names: empty for the SQLite file
// "kestrin-server.sqlite3" in dataDir, "postgresql://…" or "postgres://…" for
// a PostgreSQL database (libpq's URL form). The schema is created or brought
// up to date. Throws StorageError when the database cannot be opened or
// prepared, or the URL names no database kind known here.
std::unique_ptr<Storage> openStorage(const std::string& databaseUrl, const std::filesystem::path& dataDir);
