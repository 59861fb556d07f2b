#pragma once

#include "server/TrustedProxies.h"

#include <cstddef>
#include <optional>
#include <string>

#include <cstdint>

// Command line of kestrin-server (see usage()). Port 0 picks a free port. On
// an IPv4 loopback address the server also listens on [::1], with the same
// port numbers; another address needs a real certificate (--cert, --key).
struct ServerOptions
{
    std::string bind = "127.0.0.1";
    int httpPort = 8080;
    int httpsPort = 8443;
    std::string stateDir; // absolute
    std::string dataDir;  // absolute; the state folder unless given
    std::string readyFile;
    std::string certFile; // with keyFile: served in place of the self-signed pair
    std::string keyFile;
    int postIntervalSeconds = 30; // between two board posts, or two ranking entries, from one address
    bool testControls = false;    // the /_control/ endpoints and the test files' switches exist
    std::string databaseUrl;      // empty: SQLite in the data folder; else postgresql://…
    TrustedProxies trustedProxies;
    std::size_t maxConnections = 1024; // served at once per listener; more wait for a thread
    std::string writeTestFiles;   // write the test files into this folder and end
    bool help = false;

    // A day: longer waits between posts are no rule but a closed board.
    static constexpr int kMaxPostIntervalSeconds = 86400;
    // Each connection holds a thread while it lasts.
    static constexpr std::uint64_t kMaxConnectionsLimit = 16384;

    bool bindsLoopback() const;

    // nullopt with error set for a bad command line. The database URL may
    // carry a password, so it is also taken from the environment
    // (KESTRIN_DATABASE), where the command line does not show it to others.
    [[nodiscard]] static std::optional<ServerOptions> parse(int argc, const char* const* argv, std::string& error);
    static std::string usage();
    // $XDG_STATE_HOME/kestrin-server, else ~/.local/state/kestrin-server.
    static std::string defaultStateDir();
};
