/*
 * Builds a session's state in a fixed order: start-up paths, then settings read from the file
 * those paths name, then personal URLs and fixed targets, then the history store and the line of
 * the personal best within it. Problems that do not stop the start are collected in m_warnings
 * instead of failing. Afterwards the session configures measurement runs from the settings and
 * writes confirmed options and close-time values back to the settings file.
 */
#include "app/AppSession.h"

#include "app/VersionInfo.h"
#include "support/RequestProfile.h"

#include "measure/ResultFigures.h"

namespace {
Settings loadSettings(const SettingsFile& file, QList<Error>& warnings)
{
    // A settings file that cannot be read leaves the defaults.
    Settings settings;
    if (const Status loaded = file.load(settings); !loaded)
        warnings << loaded.error();
    return settings;
}
} // namespace

// Members are initialised in their declaration order, which lets each one use those before it; for
// example, m_settings loads through m_settingsFile.
AppSession::AppSession(const Startup::Options& options, FixedTargetSource fixedTargets)
    : m_startup(Startup::run(options)), m_warnings(m_startup.warnings),
      m_settingsFile(m_startup.paths.settingsFile, m_startup.paths.lockFile),
      m_settings(loadSettings(m_settingsFile, m_warnings)),
      m_store(std::make_unique<FileMeasurementStore>(m_startup.paths)),
      m_targets(m_startup.paths.urlFile, m_settings.servers.testFileHost)
{
    if (const Status loaded = m_targets.loadPersonalUrls(); !loaded)
        m_warnings << loaded.error();
    switch (fixedTargets) {
    case FixedTargetSource::ListServer:
        // ListServer fetches synchronously here, while Later leaves the menu empty for the caller
        // to fill.
        m_targets.fetchMenuList(listRequest());
        break;
    case FixedTargetSource::Later:
        break;
    case FixedTargetSource::BuiltIn:
        m_targets.setMenuList(TargetList::builtInTargets(m_settings.servers.testFileHost));
        break;
    }

    m_store->setHistoryLimit(m_settings.historyLimit);
    if (const Status loaded = m_store->load(); !loaded)
        m_warnings << loaded.error();
    // The best's line index is recovered by matching its stored date text against the loaded
    // history lines.
    m_settings.best.lineIndex = findPersonalBestLine(m_store->historyLines(), m_settings.best.dateText);
}

ListServerRequest AppSession::listRequest() const
{
    ListServerRequest request(m_settings.servers.listHost, m_settings.servers.caFile);
    request.setUserAgent(userAgent());
    return request;
}

QByteArray AppSession::userAgent() const
{
    return VersionInfo::userAgent(m_startup.productVersion);
}

DownloadWorker::CheckListSource AppSession::fixedTargetSource() const
{
    // The request and host are captured by value, so calling the function on another thread
    // touches no session state.
    return [request = listRequest(), host = m_settings.servers.testFileHost] {
        return TargetList::fetch(request, host);
    };
}

void AppSession::applyOptions(MeasurementRun& run) const
{
    MeasurementRun::Options& options = run.options();
    options.progressDisplay = m_settings.progressBar;
    options.speedInProgress = m_settings.bytesInProgress;
    options.stopButton = m_settings.stopButton;
    options.highResolution = m_startup.highResolutionTiming;
    options.http = requestOptions(RequestKind::Measurement, userAgent());
    // Set after requestOptions so that the configured CA file replaces whatever that function
    // filled in.
    options.http.caFile = m_settings.servers.caFile;
}

void AppSession::configure(MeasurementRun& run)
{
    applyOptions(run);
    // The run gets its own copy of the stored best; saveOnClose later passes the run's copy back
    // to saveSettings.
    run.best() = m_settings.best;
    run.setCheckListSource(fixedTargetSource());
}

Status AppSession::confirmOptions(const OptionValues& values, MeasurementRun& run)
{
    const Status saved = OptionRules::applyConfirmed(values, m_settings, m_settingsFile);
    // The history limit and run options follow the confirmed values even when the file save
    // failed; that failure is only returned.
    m_store->setHistoryLimit(m_settings.historyLimit);
    applyOptions(run);
    return saved;
}

Status AppSession::saveSettings(const QString& urlBoxText, const PersonalBest& best)
{
    m_settings.url = urlBoxText;
    m_settings.best = best;
    return m_settingsFile.save(m_settings);
}
