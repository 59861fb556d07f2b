/*
 * Turns the command line into ServerOptions. Each option is read as "--name value" or
 * "--name=value" and checked on its own; then the combination is checked, the database URL may be
 * taken from the environment, and both folders are made absolute. Binding anywhere but an IPv4
 * loopback address is allowed only with a certificate and key, and never with the test controls.
 * usage() describes the same options and the routes.
 */
#include "server/ServerOptions.h"

#include "server/WebText.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace {

bool isIpv4Loopback(const std::string& address)
{
    in_addr parsed{};
    return inet_pton(AF_INET, address.c_str(), &parsed) == 1 && (ntohl(parsed.s_addr) >> 24) == 127;
}

} // namespace

std::string ServerOptions::usage()
{
    // Lists the options parse accepts, their defaults and the served routes, so it has to follow
    // changes to either.
    return "usage: kestrin-server [--bind 127.0.0.1] [--http-port N] [--https-port N]\n"
           "                      [--state-dir DIR] [--data-dir DIR] [--ready-file FILE]\n"
           "                      [--cert FILE --key FILE] [--post-interval SECONDS] [--test-controls]\n"
           "                      [--database URL] [--trusted-proxy ADDR[/BITS][,…]] [--max-connections N]\n"
           "       kestrin-server --write-test-files DIR\n"
           "Port 0 picks a free port. On an IPv4 loopback address it also listens on [::1];\n"
           "another address needs --cert and --key (PEM certificate chain and its key), which\n"
           "replace the self-signed certificate made in the state folder.\n"
           "Posts and ranking entries: kestrin-server.sqlite3 in the data folder (default: state folder).\n"
           "--database postgresql://USER@HOST/DB (or the KESTRIN_DATABASE environment value): PostgreSQL\n"
           "instead, shared by several instances.\n"
           "--post-interval: least time between two board posts, or two ranking entries, from one address\n"
           "(default 30).\n"
           "--trusted-proxy: peers (e.g. nginx in front) whose X-Forwarded-For names the client;\n"
           "from any other peer the header is ignored.\n"
           "--max-connections: connections served at once per listener (default 1024); more wait.\n"
           "--write-test-files: writes the five test files into DIR (for a web server in front) and ends.\n"
           "GET /healthz: 200 \"ok\" when the storage answers, else 503 with the cause.\n"
           "\n"
           "Board:   POST /.cgi-bin/kestrine/regist_kestrin_regreg.cgi, GET "
           "/.cgi-bin/kestrine/joyful.cgi[?page=N]\n"
           "Ranking: POST /ranking/rankinginsert.php, GET /ranking/[?pref=&kind=], GET "
           "/ranking/ranking.json[?...],\n"
           "         GET /ranking/stats[?pref=&kind=], GET /ranking/stats.json[?...]\n"
           "List server (Basic auth): /kstdat/url.php line_kind.php line_supplier.php provider.php\n"
           "\n"
           "Test files: /ksts/nnn28.jpg nnn50.jpg nnn100.jpg nnn150.jpg nn300.jpg\n"
           "\n"
           "With --test-controls only (else 404): /ksts/size/<bytes>.jpg, each file also as .png,\n"
           "and switches as path segments before the file, e.g.\n"
           "/ksts/rate=100000000/id=a/nnn28.jpg:\n"
           "  rate=<bit/s>  trickle=<bytes/s>  nolength  nohead  status=<code>  getstatus=<code>\n"
           "  getsize=<bytes>  change=<requests>  stall=<bytes>:<ms>  id=<any>\n"
           "  headfail=<n>    HEAD: 404 from the n-th HEAD of this path (with its id) on\n"
           "  endless         GET: chunked body that never ends (HEAD gives the size)\n"
           "  chunkedget      GET: chunked body (HEAD gives the size)\n"
           "  announce=<n>    GET: Content-Length n (up to 2^64-1), sends the file, closes\n"
           "  gzip=<n>        Content-Encoding gzip, n decoded bytes of \"A\"\n"
           "  redirect=<file> 302 to <file> in place of the last segment (e.g. nnn28.png)\n"
           "  tohttp          302 to the same path over http\n"
           "\n"
           "With --test-controls only (else 404), from loopback, PUT with a body:\n"
           "  /_control/urllist <text>   /_control/urlmode <mode>\n"
           "  /_control/list/<l> <text>  /_control/listmode/<l> <mode>   l: url line_kind line_supplier "
           "provider\n"
           "     mode: normal 404 timeout timeout:<ms> empty malformed gzip:<bytes> reset\n"
           "  /_control/boardreply[?status=N][&raw=1][&cancel=1] <UTF-8 text, sent as Shift-JIS unless raw>\n"
           "  /_control/rankingreply[?status=N][&cancel=1] <bytes>   (one reply each, then normal again)\n"
           "  /_control/postinterval <seconds>   /_control/rankinginterval <seconds>\n"
           "  /_control/reset (everything above back to its start)\n";
}

// Only the IPv4 bind address decides; parse has already turned "localhost" into 127.0.0.1.
bool ServerOptions::bindsLoopback() const
{
    return isIpv4Loopback(bind);
}

std::string ServerOptions::defaultStateDir()
{
    // XDG_STATE_HOME counts only when it is an absolute path. A relative or empty value falls back
    // to HOME, and an unset or empty HOME falls back to /tmp: with HOME=/home/u the result is
    // /home/u/.local/state/kestrin-server.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/')
        return std::string(state) + "/kestrin-server";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/state/kestrin-server";
}

std::optional<ServerOptions> ServerOptions::parse(int argc, const char* const* argv, std::string& error)
{
    ServerOptions options;
    // A later occurrence of an option overwrites an earlier one, except --trusted-proxy, whose
    // lists add up.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // These two flags take no value and are recognised only bare: "--help=1" is split below
        // and then rejected as an unknown option.
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        if (arg == "--test-controls") {
            options.testControls = true;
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
            // "localhost" is the only name accepted; any other value must be dotted IPv4 text.
            if (value == "localhost")
                value = "127.0.0.1";
            in_addr parsed{};
            if (inet_pton(AF_INET, value.c_str(), &parsed) != 1) {
                error = "--bind takes an IPv4 address, not " + value;
                return std::nullopt;
            }
            options.bind = value;
        } else if (arg == "--http-port" || arg == "--https-port") {
            // Ports run from 0 to 65535, where 0 lets the system pick a free port.
            const auto port = WebText::parseNumber(value, 65535);
            if (!port) {
                error = "bad port " + value;
                return std::nullopt;
            }
            (arg == "--http-port" ? options.httpPort : options.httpsPort) = static_cast<int>(*port);
        } else if (arg == "--state-dir") {
            options.stateDir = value;
        } else if (arg == "--ready-file") {
            options.readyFile = value;
        } else if (arg == "--data-dir") {
            options.dataDir = value;
        } else if (arg == "--cert") {
            options.certFile = value;
        } else if (arg == "--key") {
            options.keyFile = value;
        } else if (arg == "--database") {
            options.databaseUrl = value;
        } else if (arg == "--trusted-proxy") {
            // TrustedProxies::parse fills in error itself, so its message is passed up unchanged.
            const auto proxies = TrustedProxies::parse(value, error);
            if (!proxies)
                return std::nullopt;
            options.trustedProxies.add(*proxies);
        } else if (arg == "--max-connections") {
            const auto count = WebText::parseNumber(value, kMaxConnectionsLimit);
            // Zero is refused along with unparsable values and values above kMaxConnectionsLimit.
            if (!count || *count == 0) {
                error = "bad --max-connections " + value;
                return std::nullopt;
            }
            options.maxConnections = static_cast<std::size_t>(*count);
        } else if (arg == "--write-test-files") {
            options.writeTestFiles = value;
        } else if (arg == "--post-interval") {
            // The same limit bounds PostInterval::control, so any value accepted here can also be
            // set through the control route.
            const auto seconds = WebText::parseNumber(value, kMaxPostIntervalSeconds);
            if (!seconds) {
                error = "bad --post-interval " + value;
                return std::nullopt;
            }
            options.postIntervalSeconds = static_cast<int>(*seconds);
        } else {
            error = "unknown option " + std::string(arg);
            return std::nullopt;
        }
    }
    // Two zero ports may coexist because each picks its own free port; equal nonzero ports are
    // refused.
    if (options.httpPort != 0 && options.httpPort == options.httpsPort) {
        error = "the http and https ports must differ";
        return std::nullopt;
    }
    // A certificate without its key, or a key without its certificate, is refused.
    if (options.certFile.empty() != options.keyFile.empty()) {
        error = "--cert and --key go together";
        return std::nullopt;
    }
    // Elsewhere than on loopback the server faces other machines: only with a
    // certificate they can check, and never with the test controls.
    if (!options.bindsLoopback() && options.certFile.empty()) {
        error = "--bind " + options.bind + " needs --cert and --key; without them only loopback addresses";
        return std::nullopt;
    }
    if (!options.bindsLoopback() && options.testControls) {
        error = "--test-controls needs a loopback --bind";
        return std::nullopt;
    }
    if (options.databaseUrl.empty()) {
        // The environment is read only when no --database was given, so the option wins over it.
        const char* fromEnvironment = std::getenv("KESTRIN_DATABASE");
        if (fromEnvironment)
            options.databaseUrl = fromEnvironment;
    }
    if (options.stateDir.empty())
        options.stateDir = defaultStateDir();
    // Relative folders are resolved against the working folder and trailing slashes are dropped,
    // keeping a lone "/": with /srv as the working folder, "state/" becomes "/srv/state".
    const auto absolute = [](std::string& dir) {
        std::error_code ec;
        dir = std::filesystem::absolute(dir, ec).lexically_normal().string();
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
    };
    absolute(options.stateDir);
    // The data folder defaults to the already normalised state folder; normalising it again leaves
    // it unchanged.
    if (options.dataDir.empty())
        options.dataDir = options.stateDir;
    absolute(options.dataDir);
    return options;
}
