#include "posting/ReferenceListRefresher.h"

#include "measure/ListServerRequest.h"
#include "support/HttpClient.h"

#include <QMetaObject>

#include <algorithm>
#include <mutex>

// What the helper threads share with the refresher: whether anyone still listens, and the requests in
// flight, so that closing the window stops them instead of waiting for an unanswered list server.
struct ReferenceListRefresher::Shared
{
    std::mutex mutex;
    ReferenceListRefresher* owner = nullptr;
    bool stopping = false;
    std::vector<HttpClient*> clients;
};

namespace {

// The list server's GET, as ListServerRequest makes it, on a client that can be stopped from outside.
std::optional<QByteArray> fetchFromListServer(const QString& host, const QString& caFile, long timeoutMs,
                                              QStringView path, ReferenceListRefresher::Shared& shared)
{
    const ListServerRequest request(host, caFile);
    HttpOptions options = request.options(RequestKind::ReferenceList);
    if (timeoutMs > 0)
        setInactivityLimit(options, timeoutMs);
    HttpClient client(options);
    {
        std::lock_guard lock(shared.mutex);
        if (shared.stopping)
            return std::nullopt;
        shared.clients.push_back(&client);
    }
    QByteArray body;
    const HttpResult result = client.get(request.urlFor(path), &body);
    {
        std::lock_guard lock(shared.mutex);
        shared.clients.erase(std::find(shared.clients.begin(), shared.clients.end(), &client));
    }
    if (!result.completed || result.status != 200)
        return std::nullopt;
    return body;
}

} // namespace

ReferenceListRefresher::ReferenceListRefresher(Config config, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
}

ReferenceListRefresher::~ReferenceListRefresher()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->owner = nullptr;
        m_shared->stopping = true;
        for (HttpClient* client : m_shared->clients)
            client->requestStop();
    }
    for (std::thread& thread : m_threads) {
        if (thread.joinable())
            thread.join();
    }
}

const ReferenceListFiles& ReferenceListRefresher::files(ReferenceListKind kind) const
{
    switch (kind) {
    case ReferenceListKind::LineKind:
        return m_config.lineKind;
    case ReferenceListKind::LineSupplier:
        return m_config.lineSupplier;
    case ReferenceListKind::Provider:
        break;
    }
    return m_config.provider;
}

QStringList ReferenceListRefresher::storedEntries(ReferenceListKind kind) const
{
    return ReferenceLists::entriesFromFiles(kind, files(kind));
}

bool ReferenceListRefresher::isRefreshing(ReferenceListKind kind) const
{
    return m_running[static_cast<std::size_t>(kind)];
}

void ReferenceListRefresher::refresh(ReferenceListKind kind)
{
    bool& running = m_running[static_cast<std::size_t>(kind)];
    if (running)
        return;
    running = true;

    // The previous refresh of this list has reported back, so its thread is ending.
    std::thread& thread = m_threads[static_cast<std::size_t>(kind)];
    if (thread.joinable())
        thread.join();

    ReferenceLists::Fetch fetch = m_config.fetch;
    if (!fetch) {
        fetch = [host = m_config.listHost, caFile = m_config.caFile, timeoutMs = m_config.timeoutMs,
                 shared = m_shared](QStringView path) {
            return fetchFromListServer(host, caFile, timeoutMs, path, *shared);
        };
    }
    thread = std::thread([kind, fetch = std::move(fetch), files = files(kind), shared = m_shared] {
        const QStringList entries = ReferenceLists::refresh(kind, files, fetch);
        std::lock_guard lock(shared->mutex);
        if (ReferenceListRefresher* owner = shared->owner) {
            QMetaObject::invokeMethod(
                owner, [owner, kind, entries] { owner->finish(kind, entries); }, Qt::QueuedConnection);
        }
    });
}

void ReferenceListRefresher::finish(ReferenceListKind kind, const QStringList& entries)
{
    m_running[static_cast<std::size_t>(kind)] = false;
    emit refreshed(kind, entries);
}
