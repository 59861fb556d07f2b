#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct RankingStats;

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

// The ranking's statistics are read from counts kept per speed band: for each
// grouping (provider, prefecture, line kind, hour of day) and each filter
// scope, how many entries of a group fall in each band. A group's count is the
// sum of its bands; its middle entries are then found by walking only the one
// or two bands that hold them, in the grouping's index. The counts are kept in
// the same transaction as the entry, so they never disagree with the entries.
//
// Bands are 20 to a decade from 0.001 Mbps: band 0 holds the slower, 182 the
// speeds from 1,000,000 Mbps. The databases compute an entry's band with
// kSpeedBandExpression, stored beside its speed, so a band is always the one
// its counts were kept under.
inline constexpr const char* kSpeedBandExpression =
    "CAST(CASE WHEN mbps < 0.001 THEN 0 WHEN mbps >= 1000000 THEN 182 ELSE 61 + floor(log10(mbps) * 20) END "
    "AS smallint)";

// The groupings of RankingStats, in its order; the dimension stored in the
// counts is the index here.
inline constexpr const char* kRankingStatsColumns[] = {"provider", "prefecture", "line_kind", "measured_hour"};

// The filter scopes the counts are kept for: every entry under the scope with
// no filter, and again under its prefecture, its line kind and both, when
// those are not empty (an empty filter selects everything).
enum StatsScope
{
    AnyEntry = 0,
    ByPrefecture = 1,
    ByLineKind = 2,
    ByPrefectureAndLineKind = 3
};
StatsScope statsScope(const std::string& prefecture, const std::string& lineKind);

// Where the two databases write SQL differently.
enum class SqlDialect
{
    Sqlite,
    Postgres
};

// What the schema step that brings the counts adds: before the step's own
// statements the column keeping each entry's band; after them the counts of
// the entries stored so far, and the triggers that keep the counts true when
// entries are deleted or changed by hand (an operator removing spam, mending
// a provider's name).
std::string speedBandColumn(SqlDialect dialect);
std::string speedCountsSetUp(SqlDialect dialect);

// Adds one entry's counts: parameter 1 its number.
std::string speedCountsAdd(SqlDialect dialect);
// Adds the counts of every stored entry (to an empty counts table).
std::string speedCountsFill();

// The counts of one scope: parameters 1 scope, 2 prefecture, 3 line kind;
// columns dimension, group, band, entries, in that order.
std::string speedCountsQuery(SqlDialect dialect);

// The middle entries' mean speed, rounded to four decimals, for one grouping:
// parameters 1 group, 2 first and 3 last band, 4 prefecture and 5 line kind
// (empty: any), 6 how many (1 or 2), 7 how many of the group in those bands to skip.
std::string medianQuery(std::size_t dimension, SqlDialect dialect);

struct SpeedBandCount
{
    std::size_t dimension = 0;
    std::string group;
    int band = 0;
    std::int64_t entries = 0;
};

// Where a group's middle entries lie, for medianQuery.
struct MedianProbe
{
    std::size_t dimension = 0;
    std::string group;
    std::int64_t count = 0;
    int firstBand = 0;
    int lastBand = 0;
    int take = 1;
    std::int64_t skip = 0;
};

// The probes for the groups of at least minCount entries, from counts in
// order of dimension, group and band.
std::vector<MedianProbe> medianProbes(const std::vector<SpeedBandCount>& counts, std::int64_t minCount);

// The statistics from the probes and their medians, each list in the order
// RankingStats promises (the names in byte order where counts tie).
RankingStats rankingStats(const std::vector<MedianProbe>& probes, const std::vector<double>& medians);

// The hour of day a measurement's date text tells ("2022/07/07 (木) 21:05:33"
// gives 21): the two digits before its first colon, if they make an hour.
// The databases' schema updates fill older entries by the same rule.
std::optional<int> measuredHour(const std::string& measuredAt);

} // namespace StorageRules
