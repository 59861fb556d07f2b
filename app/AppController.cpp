#include "app/AppController.h"

#include "support/BlockingCall.h"

#include <QThread>

#include <memory>

AppController::AppController(AppSession& session, QObject* parent)
    : QObject(parent), m_session(session),
      m_lockWait(lockWaitKeepingEventsAlive([this](bool waiting) { emit waitingForDataFolder(waiting); }))
{
    m_session.setSettingsLockWait(m_lockWait);
}

AppController::~AppController()
{
    if (m_fetch) {
        m_fetch->wait();
        delete m_fetch;
    }
}

void AppController::fetchFixedTargets()
{
    if (m_fetch)
        return;
    auto fetched = std::make_shared<FixedTargets>();
    m_fetch = QThread::create([source = m_session.fixedTargetSource(), fetched] { *fetched = source(); });
    connect(m_fetch, &QThread::finished, this, [this, fetched] {
        m_fetch->deleteLater();
        m_fetch = nullptr;
        m_session.targets().setMenuList(*fetched);
        emit fixedTargetsChanged(*fetched);
    });
    m_fetch->start();
}

Status AppController::personalUrlCommand(const TargetList::PersonalUrlResult& result)
{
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

Status AppController::registerPersonalUrl(const QString& urlBoxText)
{
    return personalUrlCommand(m_session.targets().registerPersonalUrl(urlBoxText));
}

Status AppController::deletePersonalUrl(const QString& urlBoxText)
{
    return personalUrlCommand(m_session.targets().deletePersonalUrl(urlBoxText));
}

Status AppController::clearPersonalBest()
{
    m_session.settings().best.clear();
    return m_session.settingsFile().clearPersonalBest();
}

Status AppController::takeHistoryWorkingCopy(const HistoryWorkingList& working, PersonalBest& best)
{
    return m_session.store().history().takeWorkingCopy(working, best, m_session.startup().paths.lockFile,
                                                       m_lockWait);
}
