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

// The query for one grouping of the ranking's statistics: column is the
// grouping column (whitelisted by the caller), placeholder '?' for SQLite or
// '$' for PostgreSQL. Parameters: 1 prefecture, 2 line kind (empty: any),
// 3 the smallest group shown. Columns: group, count, median.
std::string rankingStatsQuery(const char* column, char placeholder);

// The grouping columns of RankingStats, in its order.
inline constexpr const char* kRankingStatsColumns[] = {"provider", "prefecture", "line_kind", "measured_hour"};

// The hour of day a measurement's date text tells ("2022/07/07 (木) 21:05:33"
// gives 21): the two digits before its first colon, if they make an hour.
// The databases' schema updates fill older entries by the same rule.
std::optional<int> measuredHour(const std::string& measuredAt);

} // namespace StorageRules
