/*
 * Carries out each parsed command of kestrin-cli and turns its outcome into an exit code. run()
 * dispatches on the command's kind. measure() builds an application session, drives a
 * MeasurementRun through a CliView inside the Qt event loop, and prints the stored figures once
 * the loop returns. history, best, targets and env read the data folder through CliFiles.
 * servers() runs start-up and writes the SERVER section of the settings file. Result text goes to
 * stdout, while warnings and errors go to stderr through printError.
 */
#include "cli/CliCommands.h"

#include "app/AppSession.h"
#include "app/VersionInfo.h"
#include "cli/CliArguments.h"
#include "cli/CliFiles.h"
#include "cli/CliProgress.h"
#include "cli/CliView.h"
#include "cli/EnvCommand.h"
#include "cli/HistoryReports.h"
#include "history/HistoryCsv.h"
#include "measure/MeasurementRun.h"
#include "settings/AppConstants.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QTextStream>
#include <QTimer>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

using CliArguments::kFailed;
using CliArguments::kSuccess;
using CliArguments::kUsage;

namespace {

// The progress line is redrawn at most this often.
constexpr int kProgressIntervalMs = 100;

// Writes the text as UTF-8 followed by a line feed on stdout. Most plain result lines of the
// commands are printed through here.
void out(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
}

// Fixed notation with two decimals, so 12.3456 becomes "12.35" and 3 becomes "3.00".
QString milliseconds(double value)
{
    return QString::number(value, 'f', 2);
}

// Every key is always present: tls is an explicit null when no handshake was timed, and body is
// derived by bodyMs().
QJsonObject timingsJson(const HttpTimings& t)
{
    return QJsonObject{
        {"name_lookup", t.nameLookupMs},
        {"connect", t.connectMs},
        {"tls", t.tlsMs ? QJsonValue(*t.tlsMs) : QJsonValue(QJsonValue::Null)},
        {"first_byte", t.firstByteMs},
        {"body", t.bodyMs()},
        {"total", t.totalMs},
    };
}

QString timingsText(const HttpTimings& t)
{
    // A request without TLS has no handshake to show.
    const QString tls = t.tlsMs ? QStringLiteral(", TLS ") + milliseconds(*t.tlsMs) : QString();
    // The TLS part fills %3 with its own leading comma. Without TLS the line reads "connect 3.10,
    // first byte …" and has no empty field.
    return QStringLiteral("Timings (ms): name lookup %1, connect %2%3, first byte %4, body %5, total %6")
        .arg(milliseconds(t.nameLookupMs), milliseconds(t.connectMs), tls, milliseconds(t.firstByteMs),
             milliseconds(t.bodyMs()), milliseconds(t.totalMs));
}

// Prints the result on stdout with fixed Japanese labels in a fixed order, then the personal best
// when it has a date, then the timings line.
void printFigures(const ResultFigures& r, const PersonalBest& best, const HttpTimings& timings)
{
    out(QStringLiteral("ファイルサイズ：") + r.fileSizeText);
    out(QStringLiteral("測定日時：") + r.dateText);
    out(QStringLiteral("DL完了までの経過時間：") + r.elapsedText);
    out(QStringLiteral("DL完了時最大DL速度：") + r.bytesPerSecondText);
    out(QStringLiteral("DL完了時の速度：") + r.bpsText);
    out(QStringLiteral("速度：") + r.kbpsText);
    out(QStringLiteral("　　　") + r.mbpsText);
    // The verified flag picks one of two fixed texts instead of printing true or false.
    out(QStringLiteral("判定：") + (r.verified ? QStringLiteral("確認済み") : QStringLiteral("未確認（サイズ不一致）")));
    if (!best.dateText.isEmpty())
        out(QStringLiteral("自己最速記録：") + best.dateText + QStringLiteral("  ") + formatSpeed(best.maxMbps) +
            QStringLiteral(" Mbps"));
    out(timingsText(timings));
}

// Builds the one-line JSON result, using the URL the run actually used and the elapsed time and
// timings of its last transfer.
QJsonObject figuresJson(const ResultFigures& r, const QString& url, double elapsedMs, const HttpTimings& timings)
{
    // A password in the typed URL stays out of the output as it stays out of the history.
    const QUrl parsed(url);
    // Only a URL that carries user info is rebuilt through QUrl. Any other URL is passed through
    // exactly as typed.
    const QString shownUrl = parsed.userInfo().isEmpty() ? url : parsed.adjusted(QUrl::RemoveUserInfo).toString();
    return QJsonObject{
        {"url", shownUrl},
        {"domain", r.domain},
        {"size", static_cast<qint64>(r.fileSize)},
        {"elapsed_ms", elapsedMs},
        {"bytes_per_s", r.bytesPerSecond},
        {"bps", r.bps},
        {"kbps", r.kbps},
        {"mbps", r.mbps},
        {"verified", r.verified},
        {"line", r.line},
        {"timings", timingsJson(timings)},
    };
}

// Runs one measurement inside the Qt event loop and prints its figures afterwards. The view
// collects the result and marks every error or warning as a failure. A redraw timer and an
// optional deadline timer run beside the transfer. Returns kSuccess only when the run completed,
// left a result and the view saw no error or warning.
int measure(const CliCommand& command)
{
    Startup::Options options;
    // Start-up looks at the last argument only for the timing switch.
    options.arguments = {QCoreApplication::applicationFilePath()};
    if (command.highResolution)
        options.arguments << AppConstants::kHighResolutionSwitch.toString();
    // The session prepares the data folder as a measurement start-up does. Its warnings are
    // printed, but they do not stop the run.
    AppSession session(options, AppSession::FixedTargetSource::ListServer);
    for (const Error& warning : session.warnings())
        printError(warning);

    CliView view;
    MeasurementRun run(view, session.store(), session.targets());
    session.configure(run);
    // Assigned after configure so that this value is the one that holds. The command line draws
    // its own progress line instead.
    run.options().progressDisplay = false;

    // Overwritten by runEnded. The initial Failed only survives if the loop ends without that
    // signal.
    MeasurementRun::Outcome outcome = MeasurementRun::Outcome::Failed;
    std::unique_ptr<CliProgress> progress;
    QTimer progressTimer;
    // The progress line is drawn only when stderr is a terminal and neither --json nor --quiet is
    // given. A redirected stderr therefore never receives carriage returns or escape sequences.
    if (!command.json && !command.quiet && isatty(STDERR_FILENO)) {
        progress = std::make_unique<CliProgress>(stderr);
        view.progress = progress.get();
        progressTimer.setInterval(kProgressIntervalMs);
        // The transfer is polled every 100 ms instead of being redrawn on each chunk, which caps
        // the redraw rate.
        QObject::connect(&progressTimer, &QTimer::timeout, [&] {
            // Drawn once the size check passed: before that there is nothing to count.
            if (run.busy() && (run.announcedSize() != 0 || run.receivedSoFar() > 0))
                progress->update(run.receivedSoFar(), run.announcedSize());
        });
        progressTimer.start();
    }

    bool timedOut = false;
    // The error is built once so its detail can also serve as the stop cause. For example,
    // --timeout 30 gives "time-out: no result within 30 s (--timeout)". The value_or(0) only
    // matters when no deadline runs, and then this text is never shown.
    const Error timeoutError{MeasureMessages::messageFor(MeasureError::MeasurementFailed),
                             QStringLiteral("time-out: no result within %1 s (--timeout)")
                                 .arg(command.timeoutSeconds.value_or(0))};
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        timedOut = true;
        // The stopped transfer fails with "stopped"; the user asked for a limit, so that is the cause.
        view.stopCause = timeoutError.detail;
        run.stop();
    });
    // Seconds become milliseconds, truncated toward zero. For example, 2.5 gives 2500 ms, and
    // 0.0004 gives 0, which fires on the loop's first turn.
    if (command.timeoutSeconds)
        deadline.start(int(*command.timeoutSeconds * 1000));

    // Recording the outcome and quitting the application loop is what returns control to the code
    // after exec.
    QObject::connect(&run, &MeasurementRun::runEnded, [&](MeasurementRun::Outcome ended) {
        outcome = ended;
        QCoreApplication::quit();
    });
    if (!run.start(command.target))
        return kFailed;
    QCoreApplication::exec();
    // Both timers are stopped and the progress line is erased before anything is printed. This way
    // no tick fires after the loop, and the figures never follow a half-drawn line.
    progressTimer.stop();
    deadline.stop();
    if (progress)
        progress->clear();

    // A time-out decides the exit before the result check. Even when the view holds figures, none
    // are printed unless the run still completed.
    if (timedOut && outcome != MeasurementRun::Outcome::Completed) {
        // Stopped during the checks, the run ends without a message of its own.
        if (!view.failed)
            printError(timeoutError);
        return kFailed;
    }
    // A transfer that was measured keeps its figures on stdout even when storing it failed; the exit
    // code and stderr tell that it was not stored.
    if (!view.result)
        return kFailed;
    // For example, a completed run whose storing failed has view.failed set. Its figures still
    // print below, but the exit code is kFailed.
    const int exitCode = outcome == MeasurementRun::Outcome::Completed && !view.failed ? kSuccess : kFailed;
    if (command.quiet)
        return exitCode;
    if (command.json) {
        out(QString::fromUtf8(
            QJsonDocument(figuresJson(*view.result, run.url(), run.lastElapsedMs(), run.lastTimings()))
                .toJson(QJsonDocument::Compact)));
    } else {
        printFigures(*view.result, run.best(), run.lastTimings());
    }
    return exitCode;
}

// Prints the stored history in one format and prints nothing when no history file exists. The
// flags are tested in a fixed order: openMetrics, then byHour, then csv, then json. So csv
// together with json gives CSV, and json alongside byHour gives the hour table as JSON. An
// unreadable history exits kFailed.
int history(const CliCommand& command)
{
    const Result<QStringList> lines = CliFiles::readHistory(CliFiles::locate());
    if (!lines) {
        printError(lines.error());
        return kFailed;
    }
    if (command.openMetrics) {
        // No line feed is added, since the metrics text already ends with its "# EOF" line and a
        // line break.
        std::fputs(HistoryReports::openMetrics(*lines).toUtf8().constData(), stdout);
    } else if (command.byHour) {
        const HourOfDayStats::Table table = HourOfDayStats::group(HistoryListing::items(*lines, std::nullopt));
        if (command.json)
            out(QString::fromUtf8(QJsonDocument(HistoryReports::byHourJson(table)).toJson(QJsonDocument::Compact)));
        else
            std::fputs(HistoryReports::byHourText(table).toUtf8().constData(), stdout);
    } else if (command.csv) {
        // Bytes as they are: the byte-order mark and CR LF are part of the file a spreadsheet opens.
        const QByteArray csv = HistoryCsv::document(*lines);
        // Written with fwrite and an explicit size, so the bytes reach stdout unchanged and
        // without a trailing line feed.
        std::fwrite(csv.constData(), 1, size_t(csv.size()), stdout);
    } else if (command.json) {
        // The raw lines are written as a JSON array of strings, without being parsed into fields.
        out(QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(*lines)).toJson(QJsonDocument::Compact)));
    } else {
        for (const QString& line : *lines)
            out(line);
    }
    return kSuccess;
}

// Prints the personal best kept in the settings file as three lines: date, Kbps and Mbps. A best
// with neither a date nor a speed counts as no record, and that case still exits kSuccess.
int best()
{
    const Result<Settings> settings = CliFiles::readSettings(CliFiles::locate());
    if (!settings) {
        printError(settings.error());
        return kFailed;
    }
    const PersonalBest& best = settings->best;
    if (best.dateText.isEmpty() && best.maxMbps == 0.0) {
        out(QStringLiteral("自己最速記録はありません。"));
        return kSuccess;
    }
    out(best.dateText);
    out(formatSpeed(best.maxKbps) + QStringLiteral(" Kbps"));
    out(formatSpeed(best.maxMbps) + QStringLiteral(" Mbps"));
    return kSuccess;
}

// Lists the fixed targets as name, tab, URL, then the personal URLs one per line. A failure to
// load the personal URLs is reported only after everything found has been printed, and it then
// makes the exit kFailed.
int targets()
{
    const AppPaths paths = CliFiles::locate();
    const Result<Settings> settings = CliFiles::readSettings(paths);
    if (!settings) {
        printError(settings.error());
        return kFailed;
    }
    TargetList list(paths.urlFile, settings->servers.testFileHost);
    const Status personal = list.loadPersonalUrls();
    ListServerRequest request(settings->servers.listHost, settings->servers.caFile);
    request.setUserAgent(VersionInfo::userAgent(readVersionString(VersionInfo::ProductVersion)));
    list.fetchMenuList(request);

    const FixedTargets& fixed = list.menuList();
    for (qsizetype i = 0; i < fixed.names.size(); ++i)
        out(fixed.names.at(i) + QLatin1Char('\t') + fixed.urls.value(i));
    for (const QString& url : list.personalUrls())
        out(url);
    if (!personal) {
        printError(personal.error());
        return kFailed;
    }
    return kSuccess;
}

// The number of PEM certificates in `file`; libcurl's CA file is read the same way.
Result<int> countCertificates(const QString& file)
{
    const QFileInfo info(file);
    const auto unusable = [&](const QString& cause) { return Error{file, cause}; };
    if (!info.exists())
        return unusable(QStringLiteral("no such file"));
    if (info.isDir())
        return unusable(QStringLiteral("is a folder"));
    BIO* bio = BIO_new_file(QFile::encodeName(file).constData(), "r");
    if (!bio)
        return unusable(QString::fromLocal8Bit(std::strerror(errno)));
    int count = 0;
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        X509_free(certificate);
        ++count;
    }
    BIO_free(bio);
    return count;
}

// Points the program at other servers: the SERVER section of the settings file, nothing else changed.
int servers(const CliCommand& command)
{
    // A copy, because the CA file value is replaced by its absolute path while the command itself
    // is const.
    QList<std::pair<QString, QString>> values = command.servers;
    for (auto& [key, value] : values) {
        if (key != AppConstants::kKeyCaFile)
            continue;
        const Result<int> certificates = countCertificates(value);
        const QString message = QStringLiteral("The CA file was not set: it must hold a PEM certificate.");
        if (!certificates) {
            // The cause joins the location and the reason, as in "/tmp/ca.pem: no such file".
            printError(Error{message, certificates.error().message + QStringLiteral(": ") + certificates.error().detail});
            return kFailed;
        }
        if (*certificates == 0) {
            printError(Error{message, QStringLiteral("%1: no certificate in the file").arg(value)});
            return kFailed;
        }
        // Stored absolute: the next run may start in another folder.
        value = QFileInfo(value).absoluteFilePath();
    }

    Startup::Options options;
    options.arguments = {QCoreApplication::applicationFilePath()};
    // Unlike the reading commands, start-up may prepare the data folder here. It also yields the
    // settings and lock paths that the update needs.
    const Startup::Result started = Startup::run(options);
    for (const Error& warning : started.warnings)
        printError(warning);
    const SettingsFile settings(started.paths.settingsFile, started.paths.lockFile);
    const Status saved = settings.update([&](IniFile& ini) {
        for (const auto& [key, value] : values)
            ini.writeString(AppConstants::kSectionServer, key, value);
        return true;
    });
    if (!saved) {
        printError(saved.error());
        return kFailed;
    }
    // The path of the settings file just changed is the only output on success.
    if (!command.quiet)
        out(started.paths.settingsFile);
    return kSuccess;
}

// Turns the json flag back into the argument list that runEnvCommand parses, with paths located
// without writing anything.
int env(const CliCommand& command)
{
    const AppPaths paths = CliFiles::locate();
    QTextStream output(stdout);
    QTextStream errors(stderr);
    const QStringList args = command.json ? QStringList{QStringLiteral("--json")} : QStringList{};
    return runEnvCommand(args, output, errors, EnvPaths{paths.settingsFile, paths.pcFile});
}

} // namespace

// Each kind returns from its own case. The trailing kUsage is reached only for a value outside the
// listed kinds.
int CliCommands::run(const CliCommand& command)
{
    switch (command.kind) {
    case CliCommand::Kind::Help:
        std::fputs(CliArguments::usageText(command.name).toUtf8().constData(), stdout);
        return kSuccess;
    case CliCommand::Kind::Version:
        out(QStringLiteral("kestrin-cli ") + readVersionString(VersionInfo::ProductVersion));
        return kSuccess;
    case CliCommand::Kind::Measure:
        return measure(command);
    case CliCommand::Kind::History:
        return history(command);
    case CliCommand::Kind::Best:
        return best();
    case CliCommand::Kind::Targets:
        return targets();
    case CliCommand::Kind::Servers:
        return servers(command);
    case CliCommand::Kind::Env:
        return env(command);
    }
    return kUsage;
}
