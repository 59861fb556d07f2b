#include "measure/ListServerRequest.h"

#include "support/AtomicFile.h"
#include "support/HttpClient.h"

#include <algorithm>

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

HttpOptions ListServerRequest::options(long totalTimeoutMs) const
{
    HttpOptions options;
    options.family = IpFamily::Any;
    options.caFile = m_caFile;
    options.user = m_user;
    options.password = m_password;
    if (!m_userAgent.isEmpty())
        options.userAgent = m_userAgent;
    options.totalTimeoutMs = totalTimeoutMs;
    // The whole request is bounded, so connecting may not take longer either.
    if (totalTimeoutMs > 0)
        options.connectTimeoutMs = std::min(options.connectTimeoutMs, totalTimeoutMs);
    options.acceptCompressed = true;
    // Lists are a few kilobytes; a body that expands beyond this is a fault or an attack.
    options.maxBodyBytes = kMaxBodyBytes;
    return options;
}

std::optional<QByteArray> ListServerRequest::get(QStringView path, long totalTimeoutMs) const
{
    HttpClient client(options(totalTimeoutMs));
    QByteArray body;
    const HttpResult result = client.get(urlFor(path), &body);
    if (!result.completed || result.status != 200)
        return std::nullopt;
    return body;
}

bool ListServerRequest::getToFile(QStringView path, const QString& fileName, long totalTimeoutMs) const
{
    const std::optional<QByteArray> body = get(path, totalTimeoutMs);
    return body && writeFileAtomically(fileName, *body).ok();
}
