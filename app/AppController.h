#pragma once

#include "app/AppSession.h"
#include "app/PostingSetup.h"
#include "measure/TimerMeasurement.h"
#include "support/BackgroundTask.h"
#include "support/FileLock.h"

#include <QObject>

#include <functional>
#include <memory>

class HistoryWorkingList;

// The composition root of the window program. It owns the session's commands, the measurement run and
// timer measurement (once the window attaches as their view), and it holds back timer measurement while
// a post or a wait for the data folder is under way. The main window calls the commands and shows their
// outcome. Nothing here waits on the calling thread: a command that finds the data folder held by another
// process waits for it in the background and finishes later, with the window locked meanwhile.
class AppController : public QObject
{
    Q_OBJECT

public:
    // A command's outcome, delivered on the controller's thread: at once when the data folder was free.
    using Done = std::function<void(const Status& outcome)>;

    explicit AppController(AppSession& session, QObject* parent = nullptr);
    // Stops a wait for the data folder and waits for a list fetch still under way (it is bounded by the
    // list request's time-out).
    ~AppController() override;

    AppSession& session() { return m_session; }

    // Builds the run and timer measurement with the window as their view; detachViews() drops them
    // before the window goes.
    void attachViews(MeasurementView& view, TimerView& timerView);
    void detachViews();
    MeasurementRun& run() { return *m_run; }
    TimerMeasurement& timer() { return *m_timer; }

    // Fetches the fixed targets in the background; fixedTargetsChanged() follows on this object's thread.
    void fetchFixedTargets();
    bool fixedTargetsPending() const { return m_fetch.isRunning(); }

    // A command waits for the data folder; another must not start meanwhile.
    bool isWaitingForDataFolder() const { return m_lockWait.isRunning(); }
    // A post is under way in the posting window: timer measurement holds back as while a command waits.
    void setPosting(bool posting);

    // Personal URLs: the warning to show for a refusal, or the file error. Done at once.
    void registerPersonalUrl(const QString& urlBoxText, Done done);
    void deletePersonalUrl(const QString& urlBoxText, Done done);
    const QStringList& personalUrls() const { return m_session.targets().personalUrls(); }

    void clearPersonalBest(Done done);
    // The history window's result, or a main window command's edit (HistoryWorkingList::fromEdit), taken
    // back under the data folder's lock and merged with lines that a measurement or another process
    // appended meanwhile.
    void takeHistoryWorkingCopy(const HistoryWorkingList& working, Done done);

    OptionValues options() const { return OptionRules::fromSettings(m_session.settings()); }
    void confirmOptions(const OptionValues& values, Done done);
    // On close: the settings with the URL box's text and the run's best.
    void saveOnClose(const QString& urlBoxText, Done done);

    // The posting window's files, servers and program line.
    PostingSetup postingSetup();
    // What the posting window opens with for one history line: this machine's report (or why it could not
    // be made) and section TOUKOU (or why it could not be read).
    struct PostingOpening
    {
        Result<QStringList> report;
        Result<PostingSettings::Loaded> stored;
    };
    PostingOpening postingOpening() const;

    // Shown while a save waits for another process (a command-line run) to release the data folder: short
    // enough for the status panel, the reason beside it as the panel's tool tip.
    static constexpr QStringView kMessageWaitingForDataFolder = u"保存待機中．．．";
    static constexpr QStringView kDetailWaitingForDataFolder =
        u"他のケストリンがデータフォルダを使用中です。使用が終わりしだい保存します。";

signals:
    void fixedTargetsChanged(const FixedTargets& targets);
    // A save found the data folder's lock held and waits for it (true), or is done waiting (false).
    // The window keeps painting meanwhile and takes no input until the save is done.
    void waitingForDataFolder(bool waiting);

private:
    // Runs `command` holding the data folder's lock: at once when the lock is free, otherwise once a
    // background wait got it (or gave up; the command then reports the lock's failure itself).
    void withDataFolder(std::function<Status()> command, Done done);
    void updateTimerHold();
    // The settings and history writes' lock wait: the lock a background wait got, or one try.
    LockWait handedLockWait();
    [[nodiscard]] static Status personalUrlCommand(const TargetList::PersonalUrlResult& result);

    AppSession& m_session;
    std::unique_ptr<MeasurementRun> m_run;
    std::unique_ptr<TimerMeasurement> m_timer;  // after the run: it goes first
    bool m_posting = false;
    // The lock a background wait got, handed to the command's first write.
    std::shared_ptr<FileLock> m_handedLock;
    BackgroundTask m_fetch;
    BackgroundTask m_lockWait;
};
