#pragma once

#include "support/HttpClient.h"
#include "support/RequestProfile.h"

#include <cstdint>

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

// A GET on the list server: HTTPS with Basic authentication, any address family, blocking
// the calling thread. Success is a completed request with status 200; every other outcome
// is a failure that callers handle silently with their built-in data.
class ListServerRequest
{
public:
    static constexpr QStringView kUser = u"kestrin";
    static constexpr QStringView kPassword = u"Hb7wKpL2mZr9QdXe4VnT8yUj3GsAc6Rf";
    static constexpr QStringView kTargetListPath = u"/kstdat/url.php";

    // `listHost`: base URL without trailing '/' ("https://list.example"); `caFile`: an
    // extra CA bundle to trust (a self-hosted service), may be empty.
    explicit ListServerRequest(QString listHost, QString caFile = {});

    // For tests against a server that expects other credentials.
    void setCredentials(QString user, QString password);
    // The program's name and version as the request announces them; empty: the client's default.
    void setUserAgent(QByteArray userAgent) { m_userAgent = std::move(userAgent); }

    // The body on success; `kind` is the target list or a reference list.
    [[nodiscard]] std::optional<QByteArray> get(QStringView path, RequestKind kind) const;

    QString urlFor(QStringView path) const;
    // The client settings get() uses, for a caller that runs the request on a client it can stop.
    HttpOptions options(RequestKind kind) const;

private:
    QString m_listHost;
    QString m_caFile;
    QString m_user;
    QString m_password;
    QByteArray m_userAgent;
};
