#include "server/StorageRules.h"

#include "server/Storage.h"

#include <openssl/evp.h>

#include <algorithm>
#include <iterator>

namespace StorageRules {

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

bool tooSoon(std::int64_t nowMs, std::optional<std::int64_t> lastMs, std::int64_t minIntervalMs)
{
    return minIntervalMs > 0 && lastMs && nowMs - *lastMs < minIntervalMs && nowMs >= *lastMs - minIntervalMs;
}

StatsScope statsScope(const std::string& prefecture, const std::string& lineKind)
{
    return static_cast<StatsScope>((prefecture.empty() ? 0 : ByPrefecture) |
                                   (lineKind.empty() ? 0 : ByLineKind));
}

namespace {

// Adds `sign` to the counts of the entries in `source` (a table or a subquery
// with the columns prefecture, line_kind, provider, measured_hour and
// speed_band), those that `condition` selects. Each entry counts once per
// scope it can be selected under and grouping it has a value for: up to
// sixteen counts. The same text serves both databases, also inside a trigger
// (so no common table expressions, which SQLite does not allow there).
std::string speedCountsChange(const std::string& source, const std::string& condition, int sign)
{
    return "INSERT INTO ranking_speed_counts (scope, prefecture, line_kind, dimension, group_value, "
           "speed_band, entries) "
           "SELECT scope, prefecture, line_kind, dimension, group_value, speed_band, COUNT(*) * " +
           std::to_string(sign) +
           " FROM (SELECT s.scope AS scope, CASE WHEN s.scope IN (1, 3) THEN r.prefecture ELSE '' END AS "
           "prefecture, "
           "CASE WHEN s.scope IN (2, 3) THEN r.line_kind ELSE '' END AS line_kind, d.dimension AS dimension, "
           "CASE d.dimension WHEN 0 THEN r.provider WHEN 1 THEN r.prefecture WHEN 2 THEN r.line_kind "
           "ELSE CAST(r.measured_hour AS text) END AS group_value, r.speed_band AS speed_band FROM " +
           source +
           " r CROSS JOIN (SELECT 0 AS scope UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3) s "
           "CROSS JOIN (SELECT 0 AS dimension UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3) d "
           "WHERE " +
           condition +
           "(s.scope IN (0, 2) OR r.prefecture <> '') AND (s.scope IN (0, 1) OR r.line_kind <> '')) grouped "
           "WHERE group_value IS NOT NULL GROUP BY scope, prefecture, line_kind, dimension, group_value, "
           "speed_band "
           // Registrations running at once take the rows of their counts in one order: none waits on another
           // that waits on it.
           "ORDER BY scope, prefecture, line_kind, dimension, group_value, speed_band "
           "ON CONFLICT (scope, prefecture, line_kind, dimension, group_value, speed_band) "
           "DO UPDATE SET entries = ranking_speed_counts.entries + excluded.entries";
}

// The change to the counts for one row of a trigger on the ranking ("OLD" or
// "NEW"): sign -1 takes the row's counts away, +1 adds them.
std::string speedCountsFollow(const std::string& row, int sign)
{
    const std::string source = "(SELECT " + row + ".prefecture AS prefecture, " + row +
                               ".line_kind AS line_kind, " + row + ".provider AS provider, " + row +
                               ".measured_hour AS measured_hour, " + row + ".speed_band AS speed_band)";
    return speedCountsChange(source, {}, sign);
}

// The n-th parameter of a statement.
std::string parameter(SqlDialect dialect, int n)
{
    return (dialect == SqlDialect::Postgres ? "$" : "?") + std::to_string(n);
}

// The columns whose change moves an entry's counts.
constexpr const char* kCountedColumns = "prefecture, line_kind, provider, mbps, measured_hour";

} // namespace

std::string speedBandColumn(SqlDialect dialect)
{
    // PostgreSQL keeps the band computed by the database itself; SQLite computes it whenever it is read
    // (its schema changes cannot add a stored one). Either way the indexes hold it.
    return dialect == SqlDialect::Postgres
               ? std::string("ALTER TABLE ranking ADD COLUMN speed_band smallint GENERATED ALWAYS AS (") +
                     kSpeedBandExpression + ") STORED;\n"
               : std::string("ALTER TABLE ranking ADD COLUMN speed_band INTEGER GENERATED ALWAYS AS (") +
                     kSpeedBandExpression + ") VIRTUAL;\n";
}

std::string speedCountsSetUp(SqlDialect dialect)
{
    std::string sql = speedCountsFill() + ";\n";
    if (dialect == SqlDialect::Postgres) {
        sql += "CREATE FUNCTION ranking_counts_follow() RETURNS trigger LANGUAGE plpgsql AS $follow$\nBEGIN\n"
               "IF TG_OP = 'DELETE' OR TG_OP = 'UPDATE' THEN\n" +
               speedCountsFollow("OLD", -1) + ";\nEND IF;\nIF TG_OP = 'UPDATE' THEN\n" +
               speedCountsFollow("NEW", 1) +
               ";\nEND IF;\nRETURN NULL;\nEND\n$follow$;\n"
               "CREATE TRIGGER ranking_counts_on_delete AFTER DELETE ON ranking "
               "FOR EACH ROW EXECUTE FUNCTION ranking_counts_follow();\n"
               "CREATE TRIGGER ranking_counts_on_update AFTER UPDATE OF " +
               kCountedColumns +
               " ON ranking FOR EACH ROW EXECUTE FUNCTION ranking_counts_follow();\n"
               "CREATE FUNCTION ranking_counts_clear() RETURNS trigger LANGUAGE plpgsql AS $clear$\n"
               "BEGIN\nTRUNCATE ranking_speed_counts;\nRETURN NULL;\nEND\n$clear$;\n"
               "CREATE TRIGGER ranking_counts_on_truncate AFTER TRUNCATE ON ranking "
               "FOR EACH STATEMENT EXECUTE FUNCTION ranking_counts_clear();\n";
    } else {
        sql += "CREATE TRIGGER ranking_counts_on_delete AFTER DELETE ON ranking BEGIN\n" +
               speedCountsFollow("OLD", -1) +
               ";\nEND;\nCREATE TRIGGER ranking_counts_on_update AFTER UPDATE OF " + kCountedColumns +
               " ON ranking BEGIN\n" + speedCountsFollow("OLD", -1) + ";\n" + speedCountsFollow("NEW", 1) +
               ";\nEND;\n";
    }
    return sql;
}

std::string speedCountsAdd(SqlDialect dialect)
{
    return speedCountsChange("ranking", "r.number = " + parameter(dialect, 1) + " AND ", 1);
}

std::string speedCountsFill()
{
    return speedCountsChange("ranking", {}, 1);
}

std::string speedCountsQuery(SqlDialect dialect)
{
    return "SELECT dimension, group_value, speed_band, entries FROM ranking_speed_counts WHERE scope = " +
           parameter(dialect, 1) + " AND prefecture = " + parameter(dialect, 2) +
           " AND line_kind = " + parameter(dialect, 3) + " ORDER BY dimension, group_value, speed_band";
}

std::string medianQuery(std::size_t dimension, SqlDialect dialect)
{
    const auto p = [dialect](int n) { return parameter(dialect, n); };
    const std::string column = kRankingStatsColumns[dimension];
    const std::string group = column == "measured_hour" ? "CAST(" + p(1) + " AS smallint)" : p(1);
    const std::string mean =
        dialect == SqlDialect::Postgres ? "round(avg(mbps)::numeric, 4)::float8" : "ROUND(AVG(mbps), 4)";
    return "SELECT " + mean + " FROM (SELECT mbps FROM ranking WHERE " + column + " = " + group +
           " AND speed_band BETWEEN " + p(2) + " AND " + p(3) + " AND (" + p(4) +
           " = '' OR prefecture = " + p(4) + ") AND (" + p(5) + " = '' OR line_kind = " + p(5) +
           ") ORDER BY speed_band, mbps LIMIT " + p(6) + " OFFSET " + p(7) + ") AS middle";
}

std::vector<MedianProbe> medianProbes(const std::vector<SpeedBandCount>& counts, std::int64_t minCount)
{
    std::vector<MedianProbe> probes;
    for (auto first = counts.begin(); first != counts.end();) {
        auto last = first;
        std::int64_t count = 0;
        for (; last != counts.end() && last->dimension == first->dimension && last->group == first->group;
             ++last)
            count += last->entries;
        // A grouping outside the four (a count written by hand) is left out.
        if (count > 0 && count >= minCount && first->dimension < std::size(kRankingStatsColumns)) {
            // The middle ones, counted from 0: one of an odd count, two of an even one.
            const std::int64_t lower = (count - 1) / 2;
            const std::int64_t upper = count / 2;
            MedianProbe probe{first->dimension, first->group, count, 0, 0, upper == lower ? 1 : 2, 0};
            std::int64_t before = 0;
            bool lowerFound = false;
            for (auto band = first; band != last; ++band) {
                if (!lowerFound && lower < before + band->entries) {
                    probe.firstBand = band->band;
                    probe.skip = lower - before;
                    lowerFound = true;
                }
                if (upper < before + band->entries) {
                    probe.lastBand = band->band;
                    break;
                }
                before += band->entries;
            }
            probes.push_back(std::move(probe));
        }
        first = last;
    }
    return probes;
}

RankingStats rankingStats(const std::vector<MedianProbe>& probes, const std::vector<double>& medians)
{
    RankingStats stats;
    std::vector<RankingGroup>* lists[] = {&stats.byProvider, &stats.byPrefecture, &stats.byLineKind,
                                          &stats.byHour};
    static_assert(std::size(lists) == std::size(kRankingStatsColumns));
    for (std::size_t i = 0; i < probes.size() && i < medians.size(); ++i)
        lists[probes[i].dimension]->push_back({probes[i].group, probes[i].count, medians[i]});
    for (std::vector<RankingGroup>* list : {lists[0], lists[1], lists[2]}) {
        std::sort(list->begin(), list->end(), [](const RankingGroup& a, const RankingGroup& b) {
            return a.count != b.count ? a.count > b.count : a.name < b.name;
        });
    }
    std::sort(stats.byHour.begin(), stats.byHour.end(), [](const RankingGroup& a, const RankingGroup& b) {
        return std::stoi(a.name) < std::stoi(b.name);
    });
    return stats;
}

std::optional<int> measuredHour(const std::string& measuredAt)
{
    const std::size_t colon = measuredAt.find(':');
    if (colon == std::string::npos || colon < 2)
        return std::nullopt;
    const char tens = measuredAt[colon - 2];
    const char ones = measuredAt[colon - 1];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9')
        return std::nullopt;
    const int hour = (tens - '0') * 10 + (ones - '0');
    return hour < 24 ? std::optional<int>(hour) : std::nullopt;
}

} // namespace StorageRules
