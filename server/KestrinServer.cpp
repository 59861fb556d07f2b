#include "server/KestrinServer.h"

#include "server/BoardService.h"
#include "server/ConnectionPool.h"
#include "server/ControlRoutes.h"
#include "server/FillerBytes.h"
#include "server/ListService.h"
#include "server/Loopback.h"
#include "server/RankingService.h"
#include "server/ServiceLog.h"
#include "server/Storage.h"
#include "server/TestFilePath.h"
#include "server/TestFileService.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kIpv6Loopback = "::1";

// With port 0 the IPv6 socket must take the port the kernel gave the IPv4 one;
// another program may hold it on [::1], so a few fresh ports are tried.
constexpr int kPortAttempts = 50;

// Threads each listener keeps when idle; more come and go with the load.
constexpr std::size_t kKeptThreads = 8;

constexpr std::size_t kKeepAliveRequests = 1000;

// How long a rendered board or ranking page is served again; posts through
// this instance show at once, through another one after this.
constexpr auto kPageMaxAge = std::chrono::seconds(1);

// Cipher suites of TLS 1.2 the client may restrict itself to; TLS 1.3 keeps
// OpenSSL's defaults, which are AES-GCM and ChaCha20-Poly1305.
constexpr const char* kTls12Ciphers = "ECDHE+AESGCM:ECDHE+CHACHA20:ECDHE+AES+SHA256:ECDHE+AES+SHA384";

// httplib offers no way to drop a bound socket that will never listen; this
// reaches its protected socket.
template <class Base> class Listener : public Base
{
public:
    using Base::Base;

    // httplib listens with a backlog of 5: a burst of connections beyond that
    // waits for the client's SYN retry, a second and more. Listening again on
    // the bound socket sets the system's limit instead.
    bool widenBacklog() { return ::listen(this->svr_sock_, SOMAXCONN) == 0; }

    void releaseSocket()
    {
        const socket_t sock = this->svr_sock_.exchange(INVALID_SOCKET);
        if (sock != INVALID_SOCKET)
            ::close(sock);
    }
};

bool widenBacklog(httplib::Server& server, bool tls)
{
    if (tls)
        return static_cast<Listener<httplib::SSLServer>&>(server).widenBacklog();
    return static_cast<Listener<httplib::Server>&>(server).widenBacklog();
}

void releaseSocket(httplib::Server& server, bool tls)
{
    if (tls)
        static_cast<Listener<httplib::SSLServer>&>(server).releaseSocket();
    else
        static_cast<Listener<httplib::Server>&>(server).releaseSocket();
}

// Exclusive ports: httplib's default adds SO_REUSEPORT, which would let a
// second server silently share a fixed port with the first.
void socketOptions(socket_t sock)
{
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// The clients send every body with a length and uncompressed. A chunked or
// compressed body could grow past the cap while being read, so it is refused
// before reading starts.
httplib::Server::HandlerResponse refuseUnboundedBodies(const httplib::Request& req, httplib::Response& res)
{
    const std::string transfer = req.get_header_value("Transfer-Encoding");
    const std::string encoding = req.get_header_value("Content-Encoding");
    if (transfer.empty() && (encoding.empty() || encoding == "identity"))
        return httplib::Server::HandlerResponse::Unhandled;
    res.status = transfer.empty() ? 415 : 411;
    res.set_header("Connection", "close");
    res.set_content(transfer.empty() ? "compressed request bodies are not accepted\n"
                                     : "request bodies need a Content-Length\n",
                    "text/plain");
    return httplib::Server::HandlerResponse::Handled;
}

} // namespace

KestrinServer::KestrinServer(ServerOptions options) : m_options(std::move(options)), m_pages(kPageMaxAge) {}

KestrinServer::~KestrinServer()
{
    stop();
}

std::unique_ptr<httplib::Server> KestrinServer::makeListener(bool tls)
{
    std::unique_ptr<httplib::Server> server;
    if (tls) {
        const std::string certFile = m_certificate.certFile();
        const std::string keyFile = m_certificate.keyFile();
        server = std::make_unique<Listener<httplib::SSLServer>>([certFile, keyFile](SSL_CTX& ctx) {
            SSL_CTX_set_options(&ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
            return SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION) == 1
                && SSL_CTX_set_cipher_list(&ctx, kTls12Ciphers) == 1
                && SSL_CTX_use_certificate_chain_file(&ctx, certFile.c_str()) == 1
                && SSL_CTX_use_PrivateKey_file(&ctx, keyFile.c_str(), SSL_FILETYPE_PEM) == 1
                && SSL_CTX_check_private_key(&ctx) == 1;
        });
        if (!server->is_valid())
            return nullptr;
    } else {
        server = std::make_unique<Listener<httplib::Server>>();
    }
    server->set_socket_options(socketOptions);
    server->set_payload_max_length(kMaxRequestBody);
    const TrustedProxies* proxies = &m_options.trustedProxies;
    PageCache* pages = &m_pages;
    server->set_pre_routing_handler([proxies, pages](const httplib::Request& req, httplib::Response& res) {
        ServiceLog::requestStarted();
        useTrustedProxies(proxies);
        if (refuseUnboundedBodies(req, res) == httplib::Server::HandlerResponse::Handled)
            return httplib::Server::HandlerResponse::Handled;
        return pages->answer(req, res) ? httplib::Server::HandlerResponse::Handled
                                       : httplib::Server::HandlerResponse::Unhandled;
    });
    server->set_post_routing_handler([pages](const httplib::Request& req, httplib::Response& res) { pages->remember(req, res); });
    server->set_logger(ServiceLog::request);
    // Paced bodies go out in small writes; Nagle's algorithm would hold the tail
    // of each until the previous one is acknowledged.
    server->set_tcp_nodelay(true);
    // httplib closes a connection after 5 requests by default; a page with its
    // reloads, or nginx's pooled connections, would pay a new connection each time.
    server->set_keep_alive_max_count(kKeepAliveRequests);
    server->set_keep_alive_timeout(2);
    server->set_read_timeout(10);
    // A client that stops reading (a paused transfer) must not be cut off early.
    server->set_write_timeout(60);
    // Every connection holds a thread while it lasts, a slow download for
    // minutes: threads are added as connections arrive (see ConnectionPool).
    server->new_task_queue = [max = m_options.maxConnections] { return new ConnectionPool(kKeptThreads, max); };
    return server;
}

bool KestrinServer::bindPair(bool tls, int port, int& boundPort, std::string& error)
{
    const char* scheme = tls ? "https" : "http";
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        auto v4 = makeListener(tls);
        if (!v4) {
            error = "cannot set up TLS with " + m_certificate.certFile();
            return false;
        }
        int got = port;
        if (port == 0)
            got = v4->bind_to_any_port(m_options.bind);
        else if (!v4->bind_to_port(m_options.bind, port))
            got = -1;
        if (got <= 0 || !widenBacklog(*v4, tls)) {
            error = std::string("cannot bind ") + scheme + " to " + m_options.bind + ":" + std::to_string(port);
            return false;
        }
        if (!m_ipv6) {
            m_listeners.push_back(std::move(v4));
            boundPort = got;
            return true;
        }
        auto v6 = makeListener(tls);
        if (v6 && v6->bind_to_port(kIpv6Loopback, got) && widenBacklog(*v6, tls)) {
            m_listeners.push_back(std::move(v4));
            m_listeners.push_back(std::move(v6));
            boundPort = got;
            return true;
        }
        releaseSocket(*v4, tls);
        if (port != 0) {
            error = std::string("cannot bind ") + scheme + " to [::1]:" + std::to_string(port);
            return false;
        }
    }
    error = std::string("no free port for ") + scheme + " on both loopback addresses";
    return false;
}

bool KestrinServer::start(std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories(m_options.stateDir, ec);
    if (ec) {
        error = "cannot create " + m_options.stateDir + ": " + ec.message();
        return false;
    }
    ::chmod(m_options.stateDir.c_str(), 0700);
    std::filesystem::create_directories(m_options.dataDir, ec);
    if (ec) {
        error = "cannot create " + m_options.dataDir + ": " + ec.message();
        return false;
    }
    const bool certified = m_options.certFile.empty() ? m_certificate.loadOrCreate(m_options.stateDir, error)
                                                     : m_certificate.useFiles(m_options.certFile, m_options.keyFile, error);
    if (!certified)
        return false;
    try {
        m_storage = openStorage(m_options.databaseUrl, m_options.dataDir);
    } catch (const StorageError& e) {
        error = e.what();
        return false;
    }

    if (m_options.bindsLoopback()) {
        m_ipv6 = ipv6LoopbackAvailable();
        if (!m_ipv6)
            ServiceLog::note("IPv6 loopback unavailable, serving IPv4 only");
    }

    if (!bindPair(false, m_options.httpPort, m_httpPort, error))
        return false;
    if (!bindPair(true, m_options.httpsPort, m_httpsPort, error))
        return false;

    m_testFiles = std::make_unique<TestFileService>(m_stop, m_httpPort, m_options.testControls);
    m_lists = std::make_unique<ListService>(m_stop, m_httpPort);
    m_board = std::make_unique<BoardService>(*m_storage, std::int64_t{m_options.postIntervalSeconds} * 1000);
    m_ranking = std::make_unique<RankingService>(*m_storage, std::int64_t{m_options.postIntervalSeconds} * 1000);
    for (auto& listener : m_listeners)
        attachRoutes(*listener);
    for (auto& listener : m_listeners)
        m_threads.emplace_back([server = listener.get()] { server->listen_after_bind(); });

    // stop() only reaches a server whose accept loop runs; wait for all of them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (auto& listener : m_listeners) {
        while (!listener->is_running()) {
            if (std::chrono::steady_clock::now() > deadline) {
                error = "server threads did not start";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

void KestrinServer::attachRoutes(httplib::Server& server)
{
    m_testFiles->attachTo(server);
    m_lists->attachTo(server);
    m_board->attachTo(server);
    m_ranking->attachTo(server);
    server.Get("/healthz", [this](const httplib::Request&, httplib::Response& res) { answerHealth(res); });
    // Without the switch these paths do not exist: a public server offers no
    // way to steer it.
    if (!m_options.testControls)
        return;
    m_lists->attachControlsTo(server);
    m_board->attachControlsTo(server);
    m_ranking->attachControlsTo(server);
    ControlRoutes::put(server, "/_control/reset", [this](const httplib::Request&, const std::string&, httplib::Response& res) {
        m_testFiles->resetControls();
        m_lists->resetControls();
        m_board->resetControls();
        m_ranking->resetControls();
        res.status = 204;
    });
}

void KestrinServer::answerHealth(httplib::Response& res)
{
    try {
        m_storage->ping();
        res.set_content("ok\n", "text/plain");
        return;
    } catch (const StorageError& e) {
        ServiceLog::error("health check", e.what());
        res.status = 503;
        res.set_content(std::string("storage: ") + e.what() + "\n", "text/plain");
    }
}

void KestrinServer::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_stop.raise();
    for (auto& listener : m_listeners)
        listener->stop();
    for (auto& thread : m_threads)
        thread.join();
    m_threads.clear();
    m_listeners.clear();
}

std::string KestrinServer::readyLine() const
{
    return "kestrin-server http=" + std::to_string(m_httpPort) + " https=" + std::to_string(m_httpsPort)
        + " ca=" + caFile();
}

bool KestrinServer::writeReadyFile(const std::string& path) const
{
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << readyLine() << '\n';
        out.close();
        if (!out)
            return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

bool KestrinServer::writeTestFiles(const std::string& dir, std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = "cannot create " + dir + ": " + ec.message();
        return false;
    }
    for (const TestFilePath::NamedFile& file : TestFilePath::namedFiles()) {
        const std::string path = dir + "/" + std::string(file.name);
        const std::string temp = path + ".new";
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (std::uint64_t offset = 0; out && offset < file.size; offset += FillerBytes::kPeriod) {
            const auto length = static_cast<std::streamsize>(std::min<std::uint64_t>(FillerBytes::kPeriod, file.size - offset));
            out.write(FillerBytes::at(offset), length);
        }
        out.close();
        if (!out || std::rename(temp.c_str(), path.c_str()) != 0) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            std::filesystem::remove(temp, ec);
            return false;
        }
        ::chmod(path.c_str(), 0644);
    }
    return true;
}
