#pragma once

#include <optional>
#include <string>

// Command line of kestrin-server:
//   kestrin-server [--bind 127.0.0.1] [--http-port N] [--https-port N]
//                  [--state-dir DIR] [--ready-file F]
// Port 0 picks a free port. The server listens on the given IPv4 loopback
// address and on [::1], with the same port numbers.
struct ServerOptions
{
    std::string bind = "127.0.0.1";
    int httpPort = 8080;
    int httpsPort = 8443;
    std::string stateDir; // absolute
    std::string readyFile;
    bool help = false;

    // nullopt with error set for a bad command line.
    [[nodiscard]] static std::optional<ServerOptions> parse(int argc, const char* const* argv, std::string& error);
    static std::string usage();
    // $XDG_STATE_HOME/kestrin-server, else ~/.local/state/kestrin-server.
    static std::string defaultStateDir();
};
