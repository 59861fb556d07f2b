#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace httplib {
struct Request;
}

// The reverse proxies (nginx in front of the service) whose X-Forwarded-For
// header is believed. From any other peer the header is ignored: anyone can
// send it, and the board's rules would then see whatever address they chose.
class TrustedProxies
{
public:
    // "ADDR[,ADDR…]", each an IPv4 or IPv6 address, optionally with a prefix
    // length ("10.0.0.0/8", "fd00::/8"). nullopt with error set for a bad list.
    [[nodiscard]] static std::optional<TrustedProxies> parse(std::string_view list, std::string& error);

    bool empty() const { return m_networks.empty(); }
    bool trusts(std::string_view address) const;
    // Adds the networks of other (the option may be given more than once).
    void add(const TrustedProxies& other);

    // The client behind peer: peer itself unless it is trusted; then the
    // right-most address of forwardedFor (the comma-separated values of every
    // X-Forwarded-For header, in order) that is not itself trusted. A value
    // that is no address ends the walk at the trusted hop that passed it on.
    std::string clientOf(std::string_view peer, std::string_view forwardedFor) const;

    // The canonical text of an address ("::ffff:1.2.3.4" becomes "1.2.3.4",
    // "2001:DB8::0:1" becomes "2001:db8::1"); nullopt when text is none.
    static std::optional<std::string> canonical(std::string_view text);

private:
    struct Network
    {
        bool v6 = false;
        std::array<std::uint8_t, 16> bytes{};
        int prefix = 0; // bits that must match
    };

    std::vector<Network> m_networks;
};

// The address the board and the ranking see for this request: the peer, or
// the client behind it when the peer is a trusted proxy of the server that
// handles the request.
std::string clientAddress(const httplib::Request& req);

// The proxies that clientAddress() believes for requests handled on this
// thread; each server sets its own before it routes a request.
void useTrustedProxies(const TrustedProxies* proxies);
