#include "measure/DownloadWorker.h"

#include "measure/RunValidation.h"
#include "support/Clock.h"
#include "support/Text.h"

DownloadWorker::DownloadWorker(Settings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_client(m_settings.http)
{
    m_client.options().noCache = true;
    // A redirect may lead to another test file, never to something the checks would have refused.
    m_client.options().allowRedirect = [](const QString& target) { return measurablePath(target); };
}

DownloadWorker::~DownloadWorker()
{
    cancel();
    m_task.stopAndWait();
}

void DownloadWorker::start()
{
    m_started = true;
    m_task.start(this, [this](std::stop_token) { run(); }, [this] { emit finished(); });
}

void DownloadWorker::cancel()
{
    m_cancel.store(true, std::memory_order_relaxed);
    m_client.requestStop();
}

void DownloadWorker::startClock()
{
    Clock& clock = Clock::instance();
    // The nanosecond clock always runs too: a transfer inside one millisecond tick is timed with it.
    m_startNs.store(clock.nanoseconds(), std::memory_order_relaxed);
    m_startMs.store(clock.milliseconds(), std::memory_order_relaxed);
}

double DownloadWorker::elapsedSoFarMs() const
{
    if (!bodyStarted())
        return 0.0;
    const Clock& clock = Clock::instance();
    if (m_settings.highResolution)
        return double(clock.nanoseconds() - m_startNs.load(std::memory_order_relaxed)) / 1e6;
    // Unsigned subtraction keeps the count right across the 32-bit wrap.
    return double(uint32_t(clock.milliseconds() - m_startMs.load(std::memory_order_relaxed)));
}

void DownloadWorker::stopClock()
{
    if (m_clockStopped)
        return;
    m_clockStopped = true;
    m_elapsedMs = elapsedSoFarMs();
    if (m_elapsedMs <= 0.0 && bodyStarted()) {
        const int64_t ns = Clock::instance().nanoseconds() - m_startNs.load(std::memory_order_relaxed);
        m_elapsedMs = ns > 0 ? double(ns) / 1e6 : 0.0;
    }
}

QString DownloadWorker::causeOf(const HttpResult& result)
{
    const QString detail = result.detail();
    if (!detail.isEmpty())
        return detail;
    if (!result.error.isEmpty())
        return result.error;
    return result.statusText();
}

void DownloadWorker::run()
{
    if (!check())
        return;
    transfer();
}

bool DownloadWorker::check()
{
    const auto fetchNames = [this] {
        if (!m_checkList)
            m_checkList = m_settings.checkList ? m_settings.checkList() : FixedTargets{};
        // A name the menu list did not know yet (it may still be on its way) takes its URL from the
        // fresh list.
        if (m_settings.url == trimControl(m_settings.urlBoxText))
            m_settings.url = TargetList::resolveIn(*m_checkList, m_settings.urlBoxText);
        return m_checkList->names;
    };
    const RunCheck check = checkRun(m_settings.urlBoxText, m_settings.url, fetchNames);
    if (check != RunCheck::Ok) {
        m_refusal = errorFor(check);
        m_outcome = Outcome::Refused;
        return false;
    }
    m_client.options().family = socketFamilyFor(m_settings.url);

    // Only the timed GET and the HEAD after it ask caches to step aside.
    m_client.options().noCache = false;
    const HttpResult head = m_client.head(m_settings.url);
    m_client.options().noCache = true;
    if (m_cancel.load()) {
        m_outcome = Outcome::Cancelled;
        return false;
    }
    if (!head.succeeded()) {
        m_refusal = MeasureError::SizeCheckFailed;
        m_failure = causeOf(head);
        m_outcome = Outcome::Refused;
        return false;
    }
    m_sizeBefore = head.contentLength;
    emit sizeChecked(m_sizeBefore);
    return true;
}

namespace {
// Only a full answer is a test file; an error page, an empty answer or a redirect that was not followed
// is nothing to time.
bool isDocumentStatus(long status)
{
    return status == 200 || status == 206;
}
} // namespace

void DownloadWorker::transfer()
{
    // A body longer than HEAD announced is not the file that was asked for; one that never ends would
    // keep the run going for ever. Reading stops at the announced size.
    const int64_t limit = m_sizeBefore > 0 ? m_sizeBefore : -1;
    bool cutAtLimit = false;

    HttpEvents events;
    events.documentBegin = [this](const HttpResult& headers) {
        if (!isDocumentStatus(headers.status))
            return;
        m_date = Clock::instance().localNow();
        m_fileSize.store(headers.contentLength, std::memory_order_relaxed);
        startClock();
        m_begun.store(true, std::memory_order_release);
        emit transferBegun(m_date);
    };
    // cancel() also stops the client, which ends the transfer at the next chunk or at once when stalled.
    events.data = [this, limit, &cutAtLimit](const char*, std::size_t length) {
        if (!bodyStarted())
            return true;  // not the document: counted nowhere
        const int64_t before = m_position.load(std::memory_order_relaxed);
        if (limit >= 0 && before + int64_t(length) >= limit) {
            m_position.store(limit, std::memory_order_relaxed);
            stopClock();
            if (before + int64_t(length) == limit)
                return true;
            cutAtLimit = true;
            return false;
        }
        m_position.fetch_add(static_cast<int64_t>(length), std::memory_order_relaxed);
        return true;
    };
    events.documentEnd = [this] { stopClock(); };

    const HttpResult get = m_client.get(m_settings.url, events);
    m_timings = get.timings;
    if (!cutAtLimit && !get.succeeded()) {
        m_failure = causeOf(get);
        m_outcome = Outcome::Failed;
        return;
    }
    if (m_cancel.load()) {
        m_outcome = Outcome::Cancelled;
        return;
    }
    m_received = m_position.load(std::memory_order_relaxed);
    if (!isDocumentStatus(get.status) || !bodyStarted() || m_received <= 0) {
        m_failure = get.status > 0 ? get.statusText() +
                                         (m_received <= 0 && isDocumentStatus(get.status)
                                              ? QStringLiteral(": no body")
                                              : QString())
                                   : causeOf(get);
        m_outcome = Outcome::Failed;
        return;
    }
    // A body cut at HEAD's size, or one longer than its own announced length (a length libcurl could not
    // hold, say), makes the length inconsistent: the result stands, unverified.
    m_announced = cutAtLimit ? -1 : get.contentLength;

    // Ask for the size again: a file that changed during the measurement makes the result unverified.
    // A failed HEAD counts as size 0.
    const HttpResult head = m_client.head(m_settings.url);
    m_sizeAfter = head.succeeded() ? head.contentLength : 0;
    if (m_cancel.load()) {
        m_outcome = Outcome::Cancelled;
        return;
    }
    m_outcome = Outcome::Completed;
}
