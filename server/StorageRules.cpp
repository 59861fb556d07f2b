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

} // namespace StorageRules
