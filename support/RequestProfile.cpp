#include "support/RequestProfile.h"

#include <algorithm>

namespace {

// The board's scripts were written for the browsers of their day and are still sent what those sent.
constexpr const char* kBrowserAgent = "Mozilla/4.0";
constexpr const char* kBrowserAccept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";

constexpr long kInactivityLimitMs = 30'000;
// The fixed targets are looked up before the menu opens: a list server that does not answer within a
// second is passed over for the built-in list.
constexpr long kTargetListLimitMs = 1'000;

struct Profile
{
    RequestKind kind;
    IpFamily family;
    HttpVersion version;
    bool programAgent;      // the program's own agent; otherwise the browser agent and accept list
    long totalLimitMs;      // 0: none
    long inactivityLimitMs; // 0: the client's low-speed floor instead
    int64_t maxBodyBytes;   // 0: the client's default cap on a body kept in memory
    bool acceptCompressed;
};

// clang-format off
constexpr Profile kProfiles[] = {
    // kind                      family         version                  program total               inactivity          body cap        compressed
    {RequestKind::TargetList,    IpFamily::Any, HttpVersion::Negotiated, true,   kTargetListLimitMs, 0,                  kListBodyBytes, true},
    {RequestKind::ReferenceList, IpFamily::Any, HttpVersion::Http11,     false,  0,                  kInactivityLimitMs, kListBodyBytes, true},
    {RequestKind::BoardPost,     IpFamily::V4,  HttpVersion::Http11,     false,  0,                  kInactivityLimitMs, 0,              true},
    {RequestKind::RankingPost,   IpFamily::V4,  HttpVersion::Http11,     false,  0,                  kInactivityLimitMs, 0,              true},
    // The family follows the URL of each run; the body is counted, not kept.
    {RequestKind::Measurement,   IpFamily::Any, HttpVersion::Negotiated, true,   0,                  0,                  0,              false},
};
// clang-format on

const Profile& profileOf(RequestKind kind)
{
    for (const Profile& profile : kProfiles) {
        if (profile.kind == kind)
            return profile;
    }
    Q_ASSERT(false);
    return kProfiles[0];
}

} // namespace

HttpOptions requestOptions(RequestKind kind, const QByteArray& programAgent)
{
    const Profile& profile = profileOf(kind);
    HttpOptions options;
    options.family = profile.family;
    options.version = profile.version;
    if (profile.programAgent) {
        options.userAgent = programAgent;
    } else {
        options.userAgent = kBrowserAgent;
        options.accept = kBrowserAccept;
    }
    options.acceptCompressed = profile.acceptCompressed;
    if (profile.maxBodyBytes > 0)
        options.maxBodyBytes = profile.maxBodyBytes;
    if (profile.totalLimitMs > 0) {
        options.totalTimeoutMs = profile.totalLimitMs;
        // The whole request is bounded, so connecting may not take longer either.
        options.connectTimeoutMs = std::min(options.connectTimeoutMs, profile.totalLimitMs);
    }
    if (profile.inactivityLimitMs > 0)
        setInactivityLimit(options, profile.inactivityLimitMs);
    return options;
}

void setInactivityLimit(HttpOptions& options, long milliseconds)
{
    // A connection or handshake that hangs is inactivity too; it counts from the start of the request.
    options.connectTimeoutMs = milliseconds;
    options.stallTimeoutMs = milliseconds;
    options.lowSpeedBytesPerSecond = 0;
    options.lowSpeedTimeMs = 0;
    options.totalTimeoutMs = 0;
}
