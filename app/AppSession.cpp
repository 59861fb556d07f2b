#include "app/AppSession.h"

#include "measure/ResultFigures.h"

namespace {
Settings loadSettings(const SettingsFile& file)
{
    // A settings file that cannot be read leaves the defaults; the failure shows when it is written.
    Settings settings;
    (void)file.load(settings);
    return settings;
}
} // namespace

AppSession::AppSession(const Startup::Options& options, bool fetchFixedTargets)
    : m_startup(Startup::run(options)),
      m_settingsFile(m_startup.paths.settingsFile, m_startup.paths.lockFile),
      m_settings(loadSettings(m_settingsFile)),
      m_store(std::make_unique<FileMeasurementStore>(m_startup.paths)),
      m_targets(m_startup.paths.urlFile, m_settings.servers.testFileHost)
{
    Startup::publish(m_startup);
    (void)m_targets.loadPersonalUrls();
    if (fetchFixedTargets)
        m_targets.fetchMenuList(listRequest());
    else
        m_targets.setMenuList(TargetList::builtInTargets(m_settings.servers.testFileHost));
    auto& shared = AppValues::values();
    shared.fixedNames = m_targets.menuList().names;
    shared.fixedUrls = m_targets.menuList().urls;

    m_store->setHistoryLimit(m_settings.historyLimit);
    (void)m_store->load();
    m_settings.best.intListindex = findPersonalBestLine(m_store->historyLines(), m_settings.best.sLASTDATETIME);
}

ListServerRequest AppSession::listRequest() const
{
    return ListServerRequest(m_settings.servers.listHost, m_settings.servers.caFile);
}

void AppSession::configure(MeasurementRun& run)
{
    MeasurementRun::Options& options = run.options();
    options.progressDisplay = m_settings.progressBar;
    options.speedInProgress = m_settings.bytesInProgress;
    options.highResolution = m_startup.highResolutionTiming;
    options.http.caFile = m_settings.servers.caFile;
    run.iStopBtn = m_settings.stopButton ? 1 : 0;
    run.best() = m_settings.best;
    run.resolveUrl = [this](const QString& box) { return m_targets.resolveUrl(box); };
    run.fetchCheckNames = [this] {
        m_targets.fetchCheckCopy(listRequest());
        auto& shared = AppValues::values();
        shared.checkNames = m_targets.checkCopy().names;
        shared.checkUrls = m_targets.checkCopy().urls;
        return m_targets.checkCopy().names;
    };
}

bool AppSession::saveSettings(const QString& urlBoxText, const PersonalBest& best, QString* error)
{
    m_settings.url = urlBoxText;
    m_settings.best = best;
    return m_settingsFile.save(m_settings, error);
}
