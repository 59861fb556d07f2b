#pragma once

#include "app/AppSession.h"

#include <QObject>
#include <QPointer>


class QThread;

// What the main window asks of the rest of the program, and what it hears back. The window calls the
// commands and shows their outcome; the controller reads and writes the session's files. Nothing here
// waits on the network on the calling thread.
class AppController : public QObject
{
    Q_OBJECT

public:
    explicit AppController(AppSession& session, QObject* parent = nullptr);
    // Waits for a list fetch still under way (it is bounded by the list request's time-out).
    ~AppController() override;

    AppSession& session() { return m_session; }

    // Fetches the fixed targets on a helper thread; fixedTargetsChanged() follows on this object's thread.
    void fetchFixedTargets();
    bool fixedTargetsPending() const { return m_fetch != nullptr; }

    // Personal URLs: the warning to show for a refusal, or the file error.
    [[nodiscard]] Status registerPersonalUrl(const QString& urlBoxText);
    [[nodiscard]] Status deletePersonalUrl(const QString& urlBoxText);
    const QStringList& personalUrls() const { return m_session.targets().personalUrls(); }

    [[nodiscard]] Status clearPersonalBest();
    // The history window's result, or a main window command's edit (HistoryWorkingList::fromEdit), taken
    // back under the data folder's lock and merged with lines that a measurement or another process
    // appended meanwhile. Waits for the lock as the settings saves do.
    [[nodiscard]] Status takeHistoryWorkingCopy(const HistoryWorkingList& working, PersonalBest& best);

    OptionValues options() const { return OptionRules::fromSettings(m_session.settings()); }
    [[nodiscard]] Status confirmOptions(const OptionValues& values, MeasurementRun& run)
    {
        return m_session.confirmOptions(values, run);
    }

    [[nodiscard]] Status saveOnClose(const QString& urlBoxText, const PersonalBest& best)
    {
        return m_session.saveSettings(urlBoxText, best);
    }

    // Shown while a save waits for another process (a command-line run) to release the data folder: short
    // enough for the status panel, the reason beside it as the panel's tool tip.
    static constexpr QStringView kMessageWaitingForDataFolder = u"保存待機中．．．";
    static constexpr QStringView kDetailWaitingForDataFolder =
        u"他のケストリンがデータフォルダを使用中です。使用が終わりしだい保存します。";

signals:
    void fixedTargetsChanged(const FixedTargets& targets);
    // A save found the data folder's lock held and waits for it (true), or is done waiting (false).
    // The window keeps painting meanwhile; its input is held back until the save is done.
    void waitingForDataFolder(bool waiting);

private:
    [[nodiscard]] Status personalUrlCommand(const TargetList::PersonalUrlResult& result);

    AppSession& m_session;
    LockWait m_lockWait;  // how this window's saves wait for the data folder
    QThread* m_fetch = nullptr;
};
