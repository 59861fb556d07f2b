#include "server/StorageRules.h"

#include "server/Storage.h"

#include <openssl/evp.h>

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

namespace {

std::string statsFilter(const std::string& p)
{
    return "(" + p + "1 = '' OR prefecture = " + p + "1) AND (" + p + "2 = '' OR line_kind = " + p + "2)";
}

std::string statsOrder(const std::string& column)
{
    return column == "measured_hour" ? " ORDER BY 1" : " ORDER BY 2 DESC, 1";
}

} // namespace

// Medians are rounded to four decimals: the clients send speeds with three,
// so the mean of two middle ones needs no more, and both databases then give
// the same figure to the last bit.
std::string postgresStatsQuery(const char* column)
{
    const std::string c = column;
    return "SELECT " + c + ", COUNT(*), round(percentile_cont(0.5) WITHIN GROUP (ORDER BY mbps)::numeric, 4)::float8 "
        "FROM ranking WHERE " + statsFilter("$") + " AND " + c + " IS NOT NULL GROUP BY " + c
        + " HAVING COUNT(*) >= $3" + statsOrder(c);
}

std::string sqliteStatsGroupsQuery(const char* column)
{
    const std::string c = column;
    return "SELECT " + c + ", COUNT(*) FROM ranking WHERE " + statsFilter("?") + " AND " + c + " IS NOT NULL GROUP BY "
        + c + " HAVING COUNT(*) >= ?3" + statsOrder(c);
}

std::string sqliteStatsMedianQuery(const char* column)
{
    const std::string c = column;
    return "SELECT ROUND(AVG(mbps), 4) FROM (SELECT mbps FROM ranking WHERE " + c + " = ?4 AND " + statsFilter("?")
        + " ORDER BY mbps LIMIT ?5 OFFSET ?6)";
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
