#include "server/KestrinServer.h"

#include "server/BoardService.h"
#include "server/ControlRoutes.h"
#include "server/ListService.h"
#include "server/RankingService.h"
#include "server/Storage.h"
#include "server/TestFileService.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kIpv6Loopback = "::1";

// With port 0 the IPv6 socket must take the port the kernel gave the IPv4 one;
// another program may hold it on [::1], so a few fresh ports are tried.
constexpr int kPortAttempts = 50;

// Cipher suites of TLS 1.2 the client may restrict itself to; TLS 1.3 keeps
// OpenSSL's defaults, which are AES-GCM and ChaCha20-Poly1305.
constexpr const char* kTls12Ciphers = "ECDHE+AESGCM:ECDHE+CHACHA20:ECDHE+AES+SHA256:ECDHE+AES+SHA384";

// httplib offers no way to drop a bound socket that will never listen; this
// reaches its protected socket.
template <class Base> class Listener : public Base
{
public:
    using Base::Base;

    void releaseSocket()
    {
        const socket_t sock = this->svr_sock_.exchange(INVALID_SOCKET);
        if (sock != INVALID_SOCKET)
            ::close(sock);
    }
};

void releaseSocket(httplib::Server& server, bool tls)
{
    if (tls)
        static_cast<Listener<httplib::SSLServer>&>(server).releaseSocket();
    else
        static_cast<Listener<httplib::Server>&>(server).releaseSocket();
}

bool ipv6LoopbackAvailable()
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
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

KestrinServer::KestrinServer(ServerOptions options) : options_(std::move(options)) {}

KestrinServer::~KestrinServer()
{
    stop();
}

std::unique_ptr<httplib::Server> KestrinServer::makeListener(bool tls) const
{
    std::unique_ptr<httplib::Server> server;
    if (tls) {
        const std::string certFile = certificate_.certFile();
        const std::string keyFile = certificate_.keyFile();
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
    server->set_pre_routing_handler(refuseUnboundedBodies);
    // Paced bodies go out in small writes; Nagle's algorithm would hold the tail
    // of each until the previous one is acknowledged.
    server->set_tcp_nodelay(true);
    server->set_keep_alive_timeout(2);
    server->set_read_timeout(10);
    // A client that stops reading (a paused transfer) must not be cut off early.
    server->set_write_timeout(60);
    // Stalled and paced transfers hold a thread each; the default pool is small.
    server->new_task_queue = [] { return new httplib::ThreadPool(16); };
    return server;
}

bool KestrinServer::bindPair(bool tls, int port, int& boundPort, std::string& error)
{
    const char* scheme = tls ? "https" : "http";
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        auto v4 = makeListener(tls);
        if (!v4) {
            error = "cannot set up TLS with " + certificate_.certFile();
            return false;
        }
        int got = port;
        if (port == 0)
            got = v4->bind_to_any_port(options_.bind);
        else if (!v4->bind_to_port(options_.bind, port))
            got = -1;
        if (got <= 0) {
            error = std::string("cannot bind ") + scheme + " to " + options_.bind + ":" + std::to_string(port);
            return false;
        }
        if (!ipv6_) {
            listeners_.push_back(std::move(v4));
            boundPort = got;
            return true;
        }
        auto v6 = makeListener(tls);
        if (v6 && v6->bind_to_port(kIpv6Loopback, got)) {
            listeners_.push_back(std::move(v4));
            listeners_.push_back(std::move(v6));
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
    std::filesystem::create_directories(options_.stateDir, ec);
    if (ec) {
        error = "cannot create " + options_.stateDir + ": " + ec.message();
        return false;
    }
    ::chmod(options_.stateDir.c_str(), 0700);
    std::filesystem::create_directories(options_.dataDir, ec);
    if (ec) {
        error = "cannot create " + options_.dataDir + ": " + ec.message();
        return false;
    }
    const bool certified = options_.certFile.empty() ? certificate_.loadOrCreate(options_.stateDir, error)
                                                     : certificate_.useFiles(options_.certFile, options_.keyFile, error);
    if (!certified)
        return false;
    try {
        storage_ = openStorage(std::getenv("KESTRIN_DATABASE") ? std::getenv("KESTRIN_DATABASE") : "", options_.dataDir);
    } catch (const StorageError& e) {
        error = e.what();
        return false;
    }

    if (options_.bindsLoopback()) {
        ipv6_ = ipv6LoopbackAvailable();
        if (!ipv6_)
            std::fprintf(stderr, "kestrin-server: IPv6 loopback unavailable, serving IPv4 only\n");
    }

    if (!bindPair(false, options_.httpPort, httpPort_, error))
        return false;
    if (!bindPair(true, options_.httpsPort, httpsPort_, error))
        return false;

    testFiles_ = std::make_unique<TestFileService>(stop_, httpPort_);
    lists_ = std::make_unique<ListService>(stop_, httpPort_);
    board_ = std::make_unique<BoardService>(*storage_, std::int64_t{options_.postIntervalSeconds} * 1000);
    ranking_ = std::make_unique<RankingService>(*storage_, std::int64_t{options_.postIntervalSeconds} * 1000);
    for (auto& listener : listeners_) {
        testFiles_->attachTo(*listener);
        lists_->attachTo(*listener);
        board_->attachTo(*listener);
        ranking_->attachTo(*listener);
        // Without the switch these paths do not exist: a public server offers
        // no way to steer it.
        if (options_.testControls) {
            lists_->attachControlsTo(*listener);
            board_->attachControlsTo(*listener);
            ranking_->attachControlsTo(*listener);
            ControlRoutes::put(*listener, "/_control/reset",
                               [this](const httplib::Request&, const std::string&, httplib::Response& res) {
                                   lists_->resetControls();
                                   board_->resetControls();
                                   ranking_->resetControls();
                                   res.status = 204;
                               });
        }
    }
    for (auto& listener : listeners_)
        threads_.emplace_back([server = listener.get()] { server->listen_after_bind(); });

    // stop() only reaches a server whose accept loop runs; wait for all of them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (auto& listener : listeners_) {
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

void KestrinServer::stop()
{
    if (stopped_)
        return;
    stopped_ = true;
    stop_.raise();
    for (auto& listener : listeners_)
        listener->stop();
    for (auto& thread : threads_)
        thread.join();
    threads_.clear();
    listeners_.clear();
}

std::string KestrinServer::readyLine() const
{
    return "kestrin-server http=" + std::to_string(httpPort_) + " https=" + std::to_string(httpsPort_)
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
