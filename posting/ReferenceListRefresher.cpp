/*
 * Runs ReferenceLists::refresh for each list in its own BackgroundTask. It uses the fetch from the
 * config when one is set, and otherwise a GET to the list server, then emits refreshed with the
 * entries the task returns. The Config and the three tasks are the only state, and each task works
 * on copies. The stop token reaching the HTTP client is what lets the destructor end a fetch that
 * is still waiting.
 */
#include "posting/ReferenceListRefresher.h"

#include "measure/ListServerRequest.h"
#include "support/HttpClient.h"
#include "support/RequestProfile.h"

#include <QDebug>

namespace {

// The list server's GET, as ListServerRequest makes it, ended at once when the refresher stops. A failed
// fetch leaves the box with its stored list and says nothing to the user, so its cause goes to the log.
std::optional<QByteArray> fetchFromListServer(const QString& host, const QString& caFile, long timeoutMs,
                                              QStringView path, const std::stop_token& stop)
{
    const ListServerRequest request(host, caFile);
    HttpOptions options = request.options(RequestKind::ReferenceList);
    if (timeoutMs > 0)
        setInactivityLimit(options, timeoutMs);
    HttpClient client(options);
    const std::stop_callback onStop(stop, [&client] { client.requestStop(); });
    QByteArray body;
    const QString url = request.urlFor(path);
    const HttpResult result = client.get(url, &body);
    // Only a completed 200 counts. Any other status or transport failure gives nothing, which
    // makes refresh forget the list file.
    if (result.completed && result.status == 200)
        return body;
    // A stop asked for by the refresher is not logged.
    if (!result.aborted)
        qWarning().noquote() << "list refresh:" << url << (result.completed ? result.statusText() : result.detail());
    return std::nullopt;
}

} // namespace

ReferenceListRefresher::ReferenceListRefresher(Config config, QObject* parent)
    : QObject(parent), m_config(std::move(config))
{
}

ReferenceListRefresher::~ReferenceListRefresher()
{
    for (BackgroundTask& task : m_tasks)
        task.requestStop();  // all three at once, then each is joined
}

const ReferenceListFiles& ReferenceListRefresher::files(ReferenceListKind kind) const
{
    switch (kind) {
    case ReferenceListKind::LineKind:
        return m_config.lineKind;
    case ReferenceListKind::LineSupplier:
        return m_config.lineSupplier;
    case ReferenceListKind::Provider:
        // Provider falls through to the return after the switch, so every path returns a file
        // pair.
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
    // The kind's value is the index: LineKind 0, LineSupplier 1, Provider 2, one task each.
    return m_tasks[static_cast<std::size_t>(kind)].isRunning();
}

void ReferenceListRefresher::refresh(ReferenceListKind kind)
{
    BackgroundTask& task = m_tasks[static_cast<std::size_t>(kind)];
    if (task.isRunning())
        return;
    task.start(
        this,
        [kind, fetch = m_config.fetch, files = files(kind), host = m_config.listHost, caFile = m_config.caFile,
         timeoutMs = m_config.timeoutMs](std::stop_token stop) {
            if (fetch)
                return ReferenceLists::refresh(kind, files, fetch);
            return ReferenceLists::refresh(kind, files, [&](QStringView path) {
                return fetchFromListServer(host, caFile, timeoutMs, path, stop);
            });
        },
        [this, kind](const QStringList& entries) { emit refreshed(kind, entries); });
}
