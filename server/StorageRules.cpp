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

std::string rankingStatsQuery(const char* column, char placeholder)
{
    const std::string c = column;
    const std::string p(1, placeholder);
    // The median by rank: the entry in the middle, or the mean of the two
    // middle ones. Both databases walk an index on (column, mbps) for it.
    return "SELECT g, n, AVG(mbps) FROM (SELECT " + c + " AS g, mbps, ROW_NUMBER() OVER (PARTITION BY " + c
        + " ORDER BY mbps) AS position, COUNT(*) OVER (PARTITION BY " + c + ") AS n FROM ranking WHERE (" + p
        + "1 = '' OR prefecture = " + p + "1) AND (" + p + "2 = '' OR line_kind = " + p + "2) AND " + c
        + " IS NOT NULL) AS ranked WHERE n >= " + p + "3 AND position IN ((n + 1) / 2, (n + 2) / 2) GROUP BY g, n "
        + (c == "measured_hour" ? "ORDER BY g" : "ORDER BY n DESC, g");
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
