/*
 * Holds the list server's base URL, CA file, credentials and user agent, and turns them into
 * HttpOptions. get() builds a new client for each call and blocks until the request ends.
 */
#include "measure/ListServerRequest.h"

#include "support/HttpClient.h"

ListServerRequest::ListServerRequest(QString listHost, QString caFile)
    : m_listHost(std::move(listHost)), m_caFile(std::move(caFile)), m_user(kUser.toString()),
      m_password(kPassword.toString())
{
    while (m_listHost.endsWith(QLatin1Char('/')))
        m_listHost.chop(1);
}

void ListServerRequest::setCredentials(QString user, QString password)
{
    m_user = std::move(user);
    m_password = std::move(password);
}

QString ListServerRequest::urlFor(QStringView path) const
{
    return m_listHost + path.toString();
}

HttpOptions ListServerRequest::options(RequestKind kind) const
{
    HttpOptions options = requestOptions(kind, m_userAgent);
    options.caFile = m_caFile;
    options.user = m_user;
    options.password = m_password;
    return options;
}

std::optional<QByteArray> ListServerRequest::get(QStringView path, RequestKind kind) const
{
    HttpClient client(options(kind));
    QByteArray body;
    const HttpResult result = client.get(urlFor(path), &body);
    // A request that completed with any status other than 200 is a failure too, and its body is
    // dropped.
    if (!result.completed || result.status != 200)
        return std::nullopt;
    return body;
}
