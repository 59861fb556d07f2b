#pragma once

#include "support/Result.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QThread;

// Runs a save that takes the data folder's lock on a helper thread, so that the window keeps answering
// while another process (a scheduled command-line run) holds the lock. When the save has not finished
// after a moment, waiting() tells the window to show that it waits; finished() brings the save's Status
// (with the lock's failure as the cause when it could not be had: the values stay in memory for the
// next save). Lives on the main thread.
class BackgroundSave : public QObject
{
    Q_OBJECT

public:
    using Job = std::function<Status()>;

    // How long a save may take before the window says that it waits.
    static constexpr int kWaitingNoticeMs = 300;
    static inline const QString kWaitingText = QStringLiteral("データフォルダーの使用が終わるのを待っています．．．");

    explicit BackgroundSave(QObject* parent = nullptr);
    // Waits for a running save: its data must reach the disk.
    ~BackgroundSave() override;

    // False when a save is still running.
    bool start(Job job);
    bool running() const { return m_thread != nullptr; }

signals:
    void waiting();
    void finished(const Status& status);

private:
    QThread* m_thread = nullptr;
    QTimer m_notice;
};
