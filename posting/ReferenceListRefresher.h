#pragma once

#include "posting/ReferenceLists.h"

#include <QObject>
#include <QStringList>

#include <array>
#include <memory>
#include <thread>

// Refreshes the three server-maintained lists on helper threads, so that the posting window opens at
// once and fills each box when its reply arrives. Each list has at most one refresh in flight: a
// request for a list that is still being fetched is answered by the fetch already running.
class ReferenceListRefresher : public QObject
{
    Q_OBJECT

public:
    struct Config
    {
        QString listHost;  // https base URL of the list server
        QString caFile;    // extra CA to trust, may be empty
        ReferenceListFiles lineKind;
        ReferenceListFiles lineSupplier;
        ReferenceListFiles provider;
        long timeoutMs = 0;  // given up after this long without activity; 0: the request kind's own limit
        // Replaces the list server (tests); runs on a helper thread.
        ReferenceLists::Fetch fetch;
    };

    // State shared with the helper threads.
    struct Shared;

    explicit ReferenceListRefresher(Config config, QObject* parent = nullptr);
    // Stops the requests still waiting and joins their threads.
    ~ReferenceListRefresher() override;

    const ReferenceListFiles& files(ReferenceListKind kind) const;
    // What the box shows before any reply: list file, default file or built-in list.
    QStringList storedEntries(ReferenceListKind kind) const;

    void refresh(ReferenceListKind kind);
    bool isRefreshing(ReferenceListKind kind) const;

signals:
    void refreshed(ReferenceListKind kind, const QStringList& entries);

private:
    void finish(ReferenceListKind kind, const QStringList& entries);

    Config m_config;
    std::array<bool, 3> m_running{};
    std::shared_ptr<Shared> m_shared;
    std::array<std::thread, 3> m_threads;
};
