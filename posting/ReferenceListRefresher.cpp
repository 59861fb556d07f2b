#include "posting/ReferenceListRefresher.h"

#include "measure/ListServerRequest.h"

#include <QMetaObject>

#include <mutex>
#include <thread>

// A list request cannot be stopped from outside once it waits, so the helper threads are not joined:
// closing the program must not wait for an unanswered list server. They report through this record,
// which outlives the refresher and tells them whether anyone still listens.
struct ReferenceListRefresher::Shared
{
    std::mutex mutex;
    ReferenceListRefresher* owner = nullptr;
};

ReferenceListRefresher::ReferenceListRefresher(Config config, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
}

ReferenceListRefresher::~ReferenceListRefresher()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->owner = nullptr;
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

    ReferenceLists::Fetch fetch = m_config.fetch;
    if (!fetch) {
        const QString host = m_config.listHost;
        const QString caFile = m_config.caFile;
        const long timeoutMs = m_config.timeoutMs;
        fetch = [host, caFile, timeoutMs](QStringView path) {
            return ListServerRequest(host, caFile).get(path, timeoutMs);
        };
    }
    std::thread([kind, fetch = std::move(fetch), files = files(kind), shared = m_shared] {
        const QStringList entries = ReferenceLists::refresh(kind, files, fetch);
        std::lock_guard lock(shared->mutex);
        if (ReferenceListRefresher* owner = shared->owner) {
            QMetaObject::invokeMethod(
                owner, [owner, kind, entries] { owner->finish(kind, entries); }, Qt::QueuedConnection);
        }
    }).detach();
}

void ReferenceListRefresher::finish(ReferenceListKind kind, const QStringList& entries)
{
    m_running[static_cast<std::size_t>(kind)] = false;
    emit refreshed(kind, entries);
}
