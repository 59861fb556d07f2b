#pragma once

#include "posting/ReferenceLists.h"
#include "support/BackgroundTask.h"

#include <QObject>
#include <QStringList>

#include <array>

// Refreshes the three server-maintained lists in background tasks, so that the posting window opens at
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
        // Replaces the list server (tests); runs on a background thread.
        ReferenceLists::Fetch fetch;
    };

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
    Config m_config;
    std::array<BackgroundTask, 3> m_tasks;  // one per list
};
