/*
 * Runs one save job at a time on its own thread and delivers its Status through finished on the
 * owner's thread. A single-shot timer emits waiting if the job is still running after
 * kWaitingNoticeMs.
 */
#include "app/BackgroundSave.h"

#include <QThread>

#include <memory>

BackgroundSave::BackgroundSave(QObject* parent) : QObject(parent)
{
    m_notice.setSingleShot(true);
    m_notice.setInterval(kWaitingNoticeMs);
    connect(&m_notice, &QTimer::timeout, this, [this] {
        if (running())
            emit waiting();
    });
}

BackgroundSave::~BackgroundSave()
{
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

bool BackgroundSave::start(Job job)
{
    if (m_thread)
        return false;
    // Shared so the Status outlives both the thread's function and the finished handler.
    auto status = std::make_shared<Status>();
    m_thread = QThread::create([job = std::move(job), status] { *status = job(); });
    connect(m_thread, &QThread::finished, this, [this, status] {
        m_notice.stop();
        m_thread->deleteLater();
        m_thread = nullptr;
        emit finished(*status);
    });
    m_notice.start();
    m_thread->start();
    return true;
}
