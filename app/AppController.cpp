/*
 * Runs the window's commands against the session, routing each write that needs the data folder's
 * lock through withDataFolder. The lock is tried once on the calling thread; when another process
 * holds it, a background task waits for it and runs the command when that wait completes. A lock
 * obtained by the wait is parked in m_handedLock, and the LockWait from handedLockWait() gives it
 * to the first settings or history write that asks. Timer measurement is held while a post or such
 * a wait is under way. The run and timer exist only between attachViews and detachViews.
 */
#include "app/AppController.h"

#include "app/PostingSetup.h"
#include "history/HistoryWorkingList.h"
#include "pcenv/LinuxPcFacts.h"
#include "pcenv/PcEnvironment.h"
#include "posting/PostingEntries.h"

#include <chrono>

AppController::AppController(AppSession& session, QObject* parent) : QObject(parent), m_session(session)
{
    // Every write of this session's settings takes the lock a background wait got for it, or tries once:
    // the window's thread never waits for another process.
    m_session.setSettingsLockWait(handedLockWait());
}

LockWait AppController::handedLockWait()
{
    // The first write of a command moves the parked lock into its own FileLock and empties
    // m_handedLock, so any later write in the same command falls back to the single try below.
    return [this](FileLock& lock, const QString& lockFilePath) -> Status {
        if (m_handedLock && m_handedLock->isLocked()) {
            lock = std::move(*m_handedLock);
            m_handedLock.reset();
            return {};
        }
        // With no lock parked, for example when a background wait gave up, this is one
        // non-blocking try whose failure becomes the write's Status.
        return lock.lock(lockFilePath, std::chrono::milliseconds(0));
    };
}

AppController::~AppController()
{
    detachViews();
}

void AppController::attachViews(MeasurementView& view, TimerView& timerView)
{
    m_run = std::make_unique<MeasurementRun>(view, m_session.store(), m_session.targets());
    m_session.configure(*m_run);
    m_timer = std::make_unique<TimerMeasurement>(timerView, *m_run);
    updateTimerHold();
}

void AppController::detachViews()
{
    // The timer was built on a reference to the run, so it is dropped first.
    m_timer.reset();
    m_run.reset();
}

void AppController::fetchFixedTargets()
{
    // While a fetch is under way a second call does nothing; the running fetch still ends in
    // fixedTargetsChanged.
    if (m_fetch.isRunning())
        return;
    // The source is copied into the background function, and the completion replaces the menu list
    // back on this object's thread.
    m_fetch.start(
        this, [source = m_session.fixedTargetSource()](std::stop_token) { return source(); },
        [this](const FixedTargets& fetched) {
            m_session.targets().setMenuList(fetched);
            emit fixedTargetsChanged(fetched);
        });
}

void AppController::setPosting(bool posting)
{
    m_posting = posting;
    updateTimerHold();
}

// A timer series that fell due during a post or a wait starts at the first tick after it.
void AppController::updateTimerHold()
{
    if (m_timer)
        m_timer->setHeld(m_posting || m_lockWait.isRunning());
}

void AppController::withDataFolder(std::function<Status()> command, Done done)
{
    if (m_lockWait.isRunning()) {
        // The window takes no input while a command waits; nothing else issues commands.
        qWarning("a command came while another waited for the data folder; it was dropped");
        return;
    }
    const QString lockFile = m_session.startup().paths.lockFile;
    auto lock = std::make_shared<FileLock>();
    // When the lock is free the command runs at once with the lock parked, and done is called
    // before this method returns.
    if (lock->lock(lockFile, std::chrono::milliseconds(0))) {
        m_handedLock = std::move(lock);
        const Status outcome = command();
        // Cleared before done, so nothing that runs after the command can pick up a lock meant for
        // it.
        m_handedLock.reset();
        done(outcome);
        return;
    }
    // The wait, bounded by FileLock::kDefaultTimeout, runs off the window's thread. Its lock is
    // parked only if it was actually obtained, so after a failed wait the command's own write
    // tries once and reports the failure.
    m_lockWait.start(
        this,
        [lockFile](std::stop_token) {
            auto waited = std::make_shared<FileLock>();
            (void)waited->lock(lockFile, FileLock::kDefaultTimeout);  // a failure is the command's to report
            return waited;
        },
        [this, command = std::move(command), done = std::move(done)](const std::shared_ptr<FileLock>& waited) {
            emit waitingForDataFolder(false);
            if (waited->isLocked())
                m_handedLock = waited;
            const Status outcome = command();
            m_handedLock.reset();
            done(outcome);
            updateTimerHold();
        });
    // Recomputed after start so that isRunning() is true and the timer is held for the whole wait.
    updateTimerHold();
    emit waitingForDataFolder(true);
}

Status AppController::personalUrlCommand(const TargetList::PersonalUrlResult& result)
{
    // Done maps to success and SaveFailed to the file's error. The three refusals become an Error
    // carrying the message to show.
    switch (result.outcome) {
    case TargetList::Outcome::Done:
        return {};
    case TargetList::Outcome::SaveFailed:
        return result.error;
    case TargetList::Outcome::Empty:
    case TargetList::Outcome::FixedTarget:
    case TargetList::Outcome::AlreadyThere:
        break;
    }
    return Error{result.message, {}};
}

// "URL.DAT" is replaced whole without the data folder's lock: these commands never wait.
void AppController::registerPersonalUrl(const QString& urlBoxText, Done done)
{
    done(personalUrlCommand(m_session.targets().registerPersonalUrl(urlBoxText)));
}

void AppController::deletePersonalUrl(const QString& urlBoxText, Done done)
{
    done(personalUrlCommand(m_session.targets().deletePersonalUrl(urlBoxText)));
}

void AppController::clearPersonalBest(Done done)
{
    // The best is cleared in memory at once, in the settings and in the attached run, before the
    // file write, which may have to wait.
    m_session.settings().best.clear();
    if (m_run)
        m_run->best().clear();
    withDataFolder([this] { return m_session.settingsFile().clearPersonalBest(); }, std::move(done));
}

void AppController::takeHistoryWorkingCopy(const HistoryWorkingList& working, Done done)
{
    withDataFolder(
        [this, working] {
            PersonalBest unused;
            // With no run attached, the merge updates a throwaway best.
            PersonalBest& best = m_run ? m_run->best() : unused;
            // The history write gets the same handed-lock wait as the settings, so its lock also
            // comes from this command's wait.
            return m_session.store().history().takeWorkingCopy(working, best, m_session.startup().paths.lockFile,
                                                               handedLockWait());
        },
        std::move(done));
}

void AppController::confirmOptions(const OptionValues& values, Done done)
{
    // Dereferences m_run, so attachViews must have been called first.
    withDataFolder([this, values] { return m_session.confirmOptions(values, *m_run); }, std::move(done));
}

void AppController::saveOnClose(const QString& urlBoxText, Done done)
{
    // Also dereferences m_run.
    withDataFolder([this, urlBoxText] { return m_session.saveSettings(urlBoxText, m_run->best()); }, std::move(done));
}

PostingSetup AppController::postingSetup()
{
    return postingSetupFor(m_session.startup(), m_session.settings().servers);
}

AppController::PostingOpening AppController::postingOpening() const
{
    const AppPaths& paths = m_session.startup().paths;
    // One read of the settings file for both the report's CPU line and the posting window's entries;
    // the window tells when it cannot be read.
    Result<PostingSettings::Loaded> stored = PostingSettings::load(paths.settingsFile);
    // A settings file that cannot be read gives a CPU info of 0. The error still travels in stored
    // for the window to show.
    const int cpuInfo = stored ? stored->cpuInfo : 0;
    return PostingOpening{environmentReport(LinuxPcFacts(), cpuInfo, paths.pcFile), std::move(stored)};
}
