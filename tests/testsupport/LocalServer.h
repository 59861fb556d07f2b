#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

#include <sys/types.h>

// Runs the built kestrin-server as a child process on free loopback ports.
//
// One server per test suite: derive the suite from ServerSuite (ServerSuite.h).
//
// The certificate and key live in one state folder per user and test run
// ($TMPDIR/kestrin-test-server-<uid>), so only the very first start pays for
// key generation. Board posts and ranking entries live in a data folder of
// this object's own (a new empty one unless setDataDir() chose one), removed
// when the object goes. The server runs with --test-controls; its steered
// state (PUT /_control/...) belongs to the process: a suite that changes it
// should send `control("/_control/reset", "")` when done.
//
// The child gets SIGTERM when the thread that called start() ends, so a crashed
// test run leaves no server behind; start it from the main test thread.
class LocalServer
{
public:
    LocalServer();
    ~LocalServer();

    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // Board and ranking storage for the next start(), e.g. the folder of an
    // earlier server to see that posts survive a restart. Kept afterwards.
    void setDataDir(const QString& dir);
    // Board and ranking storage in this database (e.g. a PostgresCluster's
    // URL) for the next start(), given as KESTRIN_DATABASE; empty: the SQLite
    // file in the data folder.
    void setDatabaseUrl(const QString& url) { databaseUrl_ = url; }

    // Further command-line options for the next start(), e.g. {"--trusted-proxy", "127.0.0.1"}.
    void setExtraArguments(const QStringList& arguments) { extraArguments_ = arguments; }
    // The server's log (its stderr): one line per request and per error, in the data folder.
    QString logFile() const { return dataDir_ + QStringLiteral("/server.log"); }

    // Whether this machine has the IPv6 loopback address; tests that need it
    // skip with a message when it is missing.
    static bool ipv6LoopbackAvailable();

    // Starts the server and waits (up to 20 s) for its ready line.
    [[nodiscard]] bool start();
    // SIGTERM and wait; also done by the destructor.
    void stop();
    // SIGKILL and wait: the server gets no chance to tidy up.
    void kill();
    bool isRunning() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    QString errorText() const { return error_; }

    // path starts with "/", e.g. "/ksts/nnn28.jpg".
    QString httpUrl(const QString& path) const;   // http://127.0.0.1:<http>/...
    QString httpsUrl(const QString& path) const;  // https://127.0.0.1:<https>/...
    QString http6Url(const QString& path) const;  // http://[::1]:<http>/...
    QString https6Url(const QString& path) const; // https://[::1]:<https>/...
    QString httpsLocalhostUrl(const QString& path) const; // https://localhost:<https>/...

    int httpPort() const { return httpPort_; }
    int httpsPort() const { return httpsPort_; }
    // Certificate to trust (CURLOPT_CAINFO); it is its own CA.
    QString caFile() const { return caFile_; }
    // The key of that certificate, beside it (for a test server that speaks TLS as the service does).
    QString keyFile() const;

    // PUT body to path over plain http; true when the server answers 204.
    // Examples: control("/_control/urlmode", "404"),
    //           control("/_control/urllist", "名前,http://127.0.0.1:1/ksts/nnn28.jpg\r\n").
    [[nodiscard]] bool control(const QString& path, const QByteArray& body) const;

    // List-server credentials the service expects.
    static QString listUser();
    static QString listPassword();

private:
    [[nodiscard]] bool fail(const QString& text);

    pid_t pid_ = -1;
    int httpPort_ = 0;
    int httpsPort_ = 0;
    QString caFile_;
    QString dataDir_;
    QStringList extraArguments_;
    QString databaseUrl_;
    std::optional<QTemporaryDir> ownDataDir_;
    QString error_;
};
