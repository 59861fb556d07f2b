#include "measure/ListServerRequest.h"

#include "support/AtomicFile.h"
#include "support/HttpClient.h"

#include <algorithm>

ListServerRequest::ListServerRequest(QString listHost, QString caFile)
    : listHost_(std::move(listHost)), caFile_(std::move(caFile)), user_(kUser.toString()),
      password_(kPassword.toString())
{
    while (listHost_.endsWith(QLatin1Char('/')))
        listHost_.chop(1);
}

void ListServerRequest::setCredentials(QString user, QString password)
{
    user_ = std::move(user);
    password_ = std::move(password);
}

QString ListServerRequest::urlFor(QStringView path) const
{
    return listHost_ + path.toString();
}

std::optional<QByteArray> ListServerRequest::get(QStringView path, long totalTimeoutMs) const
{
    HttpOptions options;
    options.family = IpFamily::Any;
    options.caFile = caFile_;
    options.user = user_;
    options.password = password_;
    options.totalTimeoutMs = totalTimeoutMs;
    // The whole request is bounded, so connecting may not take longer either.
    if (totalTimeoutMs > 0)
        options.connectTimeoutMs = std::min(options.connectTimeoutMs, totalTimeoutMs);
    options.acceptCompressed = true;
    HttpClient client(options);
    QByteArray body;
    const HttpResult result = client.get(urlFor(path), &body);
    if (!result.completed || result.status != 200)
        return std::nullopt;
    return body;
}

bool ListServerRequest::getToFile(QStringView path, const QString& fileName, long totalTimeoutMs) const
{
    const std::optional<QByteArray> body = get(path, totalTimeoutMs);
    return body && writeFileAtomically(fileName, *body);
}
