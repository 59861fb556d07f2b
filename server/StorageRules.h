#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct RankingEntry;

// What both storages decide alike, so that the board and the ranking keep
// the same rules whichever database is behind them.
namespace StorageRules {

// Name and comment identify a post for the duplicate rule; a digest keeps
// the unique index small whatever the comment's length. 32 bytes (SHA-256).
std::string postDigest(const std::string& name, const std::string& comment);

// Whether a record at nowMs comes too soon after the same address's latest
// one at lastMs. A latest one further in the future than the interval is a
// clock that was put back, and blocks nobody.
bool tooSoon(std::int64_t nowMs, std::optional<std::int64_t> lastMs, std::int64_t minIntervalMs);

} // namespace StorageRules
