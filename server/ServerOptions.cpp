#include "server/ServerOptions.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace {

std::optional<int> parsePort(std::string_view text)
{
    int port = -1;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, port);
    if (text.empty() || ec != std::errc() || ptr != end || port < 0 || port > 65535)
        return std::nullopt;
    return port;
}

bool isIpv4Loopback(const std::string& address)
{
    in_addr parsed{};
    return inet_pton(AF_INET, address.c_str(), &parsed) == 1 && (ntohl(parsed.s_addr) >> 24) == 127;
}

} // namespace

std::string ServerOptions::usage()
{
    return "usage: kestrin-server [--bind 127.0.0.1] [--http-port N] [--https-port N]\n"
           "                      [--state-dir DIR] [--ready-file FILE]\n"
           "Port 0 picks a free port. Listens on the IPv4 loopback address and on [::1].\n"
           "\n"
           "Test files: /ksts/nnn28.jpg nnn50.jpg nnn100.jpg nnn150.jpg nn300.jpg, /ksts/size/<bytes>.jpg\n"
           "Switches as path segments before the file, e.g. /ksts/rate=100000000/id=a/nnn28.jpg:\n"
           "  rate=<bit/s>  nolength  nohead  status=<code>  getstatus=<code>  getsize=<bytes>\n"
           "  change=<requests>  stall=<bytes>:<ms>  id=<any>\n"
           "List server (Basic auth): /kstdat/url.php line_kind.php line_supplier.php provider.php\n"
           "Control: PUT /_control/urllist <text>, PUT /_control/urlmode normal|404|timeout|empty|malformed|reset\n";
}

std::string ServerOptions::defaultStateDir()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/')
        return std::string(state) + "/kestrin-server";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/state/kestrin-server";
}

std::optional<ServerOptions> ServerOptions::parse(int argc, const char* const* argv, std::string& error)
{
    ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        if (!arg.starts_with("--")) {
            error = "unexpected argument " + std::string(arg);
            return std::nullopt;
        }
        std::string value;
        const std::size_t eq = arg.find('=');
        if (eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            error = "missing value for " + std::string(arg);
            return std::nullopt;
        }

        if (arg == "--bind") {
            if (value == "localhost")
                value = "127.0.0.1";
            if (!isIpv4Loopback(value)) {
                error = "--bind takes an IPv4 loopback address, not " + value;
                return std::nullopt;
            }
            options.bind = value;
        } else if (arg == "--http-port" || arg == "--https-port") {
            const auto port = parsePort(value);
            if (!port) {
                error = "bad port " + value;
                return std::nullopt;
            }
            (arg == "--http-port" ? options.httpPort : options.httpsPort) = *port;
        } else if (arg == "--state-dir") {
            options.stateDir = value;
        } else if (arg == "--ready-file") {
            options.readyFile = value;
        } else {
            error = "unknown option " + std::string(arg);
            return std::nullopt;
        }
    }
    if (options.httpPort != 0 && options.httpPort == options.httpsPort) {
        error = "the http and https ports must differ";
        return std::nullopt;
    }
    if (options.stateDir.empty())
        options.stateDir = defaultStateDir();
    std::error_code ec;
    options.stateDir = std::filesystem::absolute(options.stateDir, ec).lexically_normal().string();
    while (options.stateDir.size() > 1 && options.stateDir.back() == '/')
        options.stateDir.pop_back();
    return options;
}
