/*
 * Decides which peers may speak for a client through X-Forwarded-For, and which address that makes
 * the client. Every address, whether a list entry, a peer or a forwarded hop, goes through
 * parseAddress into 16 bytes plus a family flag, with IPv4-mapped IPv6 folded into IPv4, so both
 * spellings match and print alike. parse builds the networks, trusts matches prefixes byte by
 * byte, and clientOf walks the forwarded hops from the right. clientAddress reads the per-thread
 * list set by useTrustedProxies, so each server must call that on the thread before routing.
 */
#include "server/TrustedProxies.h"

#include "server/WebText.h"

#include <httplib.h>

#include <arpa/inet.h>

#include <cstring>
#include <vector>

namespace {

// Whose X-Forwarded-For clientAddress() believes. Each listener has threads of
// its own, so a thread only ever serves one server.
thread_local const TrustedProxies* t_proxies = nullptr;

struct Parsed
{
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};
};

// Brackets as in "[::1]" are dropped; text longer than INET6_ADDRSTRLEN cannot be an address and
// is refused before the copy that inet_pton needs for its terminating zero.
std::optional<Parsed> parseAddress(std::string_view text)
{
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    if (text.empty() || text.size() > INET6_ADDRSTRLEN)
        return std::nullopt;
    const std::string zeroTerminated(text);
    Parsed parsed;
    in_addr v4{};
    if (inet_pton(AF_INET, zeroTerminated.c_str(), &v4) == 1) {
        std::memcpy(parsed.bytes.data(), &v4, 4);
        return parsed;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, zeroTerminated.c_str(), &v6) != 1)
        return std::nullopt;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(parsed.bytes.data(), v6.s6_addr + 12, 4);
        return parsed;
    }
    parsed.v6 = true;
    std::memcpy(parsed.bytes.data(), v6.s6_addr, 16);
    return parsed;
}

std::string text(const Parsed& address)
{
    char buffer[INET6_ADDRSTRLEN] = {};
    inet_ntop(address.v6 ? AF_INET6 : AF_INET, address.bytes.data(), buffer, sizeof buffer);
    return buffer;
}

} // namespace

std::optional<TrustedProxies> TrustedProxies::parse(std::string_view list, std::string& error)
{
    TrustedProxies proxies;
    // An empty list still gives one empty entry, which fails as an address, so "" is an error
    // rather than no proxies.
    for (const std::string_view& item : WebText::split(list, ',')) {
        const std::string_view entry = WebText::trimmed(item);
        const std::size_t slash = entry.find('/');
        const auto address = parseAddress(entry.substr(0, slash));
        Network network;
        if (address) {
            network.v6 = address->v6;
            network.bytes = address->bytes;
            network.prefix = address->v6 ? 128 : 32;
        }
        std::optional<std::uint64_t> prefix;
        if (slash != std::string_view::npos)
            prefix = WebText::parseNumber(entry.substr(slash + 1), static_cast<std::uint64_t>(network.prefix));
        if (!address || (slash != std::string_view::npos && !prefix)) {
            error = "--trusted-proxy takes addresses or networks (ADDR[/BITS]), not \"" + std::string(entry) + "\"";
            return std::nullopt;
        }
        if (prefix)
            network.prefix = static_cast<int>(*prefix);
        proxies.m_networks.push_back(network);
    }
    return proxies;
}

void TrustedProxies::add(const TrustedProxies& other)
{
    m_networks.insert(m_networks.end(), other.m_networks.begin(), other.m_networks.end());
}

bool TrustedProxies::trusts(std::string_view address) const
{
    const auto parsed = parseAddress(address);
    if (!parsed)
        return false;
    for (const Network& network : m_networks) {
        if (network.v6 != parsed->v6)
            continue;
        const int whole = network.prefix / 8;
        const int rest = network.prefix % 8;
        if (std::memcmp(network.bytes.data(), parsed->bytes.data(), static_cast<std::size_t>(whole)) != 0)
            continue;
        const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
        if (rest == 0 || (network.bytes[whole] & mask) == (parsed->bytes[whole] & mask))
            return true;
    }
    return false;
}

std::optional<std::string> TrustedProxies::canonical(std::string_view address)
{
    const auto parsed = parseAddress(address);
    if (!parsed)
        return std::nullopt;
    return text(*parsed);
}

std::string TrustedProxies::clientOf(std::string_view peer, std::string_view forwardedFor) const
{
    std::string client = canonical(peer).value_or(std::string(peer));
    if (!trusts(client) || forwardedFor.empty())
        return client;
    const std::vector<std::string_view> hops = WebText::split(forwardedFor, ',');
    // From the right, each trusted hop hands on to the one before it; the walk stops at the first
    // untrusted address, which becomes the client, or after the leftmost hop when every hop is
    // trusted.
    for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
        const std::string_view value = WebText::trimmed(*hop);
        const auto address = canonical(value);
        if (!address)
            break;
        client = *address;
        if (!trusts(client))
            break;
    }
    return client;
}

void useTrustedProxies(const TrustedProxies* proxies)
{
    t_proxies = proxies;
}

std::string clientAddress(const httplib::Request& req)
{
    if (!t_proxies || t_proxies->empty())
        return req.remote_addr;
    std::string forwardedFor;
    // Several X-Forwarded-For headers are joined with commas in arrival order into one list.
    const std::size_t count = req.get_header_value_count("X-Forwarded-For");
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            forwardedFor += ',';
        forwardedFor += req.get_header_value("X-Forwarded-For", i);
    }
    return t_proxies->clientOf(req.remote_addr, forwardedFor);
}
