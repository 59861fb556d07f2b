#include "app/AppSession.h"
#include "cli/CliView.h"
#include "app/AppConstants.h"
#include "measure/MeasurementRun.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

void out(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
}

int usage()
{
    std::fputs("usage: kestrin-cli measure <URL or target name> [--json] [/time1]\n"
               "       kestrin-cli history [--json]\n"
               "       kestrin-cli best\n"
               "       kestrin-cli targets\n"
               "       kestrin-cli servers [--list URL] [--board URL] [--testfile URL] [--ca FILE]\n",
               stderr);
    return 2;
}

void printFigures(const ResultFigures& r, const PersonalBest& best)
{
    out(QStringLiteral("ファイルサイズ：") + r.fileSizeText);
    out(QStringLiteral("測定日時：") + r.dateText);
    out(QStringLiteral("DL完了までの経過時間：") + r.elapsedText);
    out(QStringLiteral("DL完了時最大DL速度：") + r.bytesPerSecondText);
    out(QStringLiteral("DL完了時の速度：") + r.bpsText);
    out(QStringLiteral("速度：") + r.kbpsText);
    out(QStringLiteral("　　　") + r.mbpsText);
    out(QStringLiteral("判定：") + (r.verified ? QStringLiteral("確認済み") : QStringLiteral("未確認（サイズ不一致）")));
    if (!best.dateText.isEmpty())
        out(QStringLiteral("自己最速記録：") + best.dateText + QStringLiteral("  ") + formatSpeed(best.maxMbps) +
            QStringLiteral(" Mbps"));
}

QJsonObject figuresJson(const ResultFigures& r, const QString& url, double elapsedMs)
{
    return QJsonObject{
        {"url", url},
        {"domain", r.domain},
        {"size", static_cast<qint64>(r.fileSize)},
        {"elapsed_ms", elapsedMs},
        {"bytes_per_s", r.bytesPerSecond},
        {"bps", r.bps},
        {"kbps", r.kbps},
        {"mbps", r.mbps},
        {"verified", r.verified},
        {"line", r.line},
    };
}

int measure(AppSession& session, const QString& target, bool json)
{
    CliView view;
    MeasurementRun run(view, session.store(), session.targets());
    session.configure(run);
    run.options().progressDisplay = false;

    MeasurementRun::Outcome outcome = MeasurementRun::Outcome::Failed;
    QObject::connect(&run, &MeasurementRun::runEnded, [&](MeasurementRun::Outcome ended) {
        outcome = ended;
        QCoreApplication::quit();
    });
    if (!run.start(target))
        return 1;
    QCoreApplication::exec();
    if (outcome != MeasurementRun::Outcome::Completed || view.failed || !view.result)
        return 1;
    if (json) {
        out(QString::fromUtf8(QJsonDocument(figuresJson(*view.result, run.url(), run.lastElapsedMs()))
                                  .toJson(QJsonDocument::Compact)));
    } else {
        printFigures(*view.result, run.best());
    }
    return 0;
}

} // namespace

// Points the program at other servers: the SERVER section of the settings file, nothing else changed.
int setServers(const QStringList& args)
{
    Startup::Options options;
    options.arguments = {args.first()};
    const Startup::Result started = Startup::run(options);
    const std::pair<const char*, QStringView> keys[] = {{"--list", AppConstants::kKeyListHost},
                                                          {"--board", AppConstants::kKeyBoardHost},
                                                          {"--testfile", AppConstants::kKeyTestFileHost},
                                                          {"--ca", AppConstants::kKeyCaFile}};

    bool known = true;
    const SettingsFile settings(started.paths.settingsFile, started.paths.lockFile);
    const Status saved = settings.update([&](IniFile& ini) {
        for (qsizetype i = 2; i + 1 < args.size(); i += 2) {
            bool matched = false;
            for (const auto& [flag, key] : keys) {
                if (args.at(i) == QLatin1String(flag)) {
                    ini.writeString(AppConstants::kSectionServer, key.toString(), args.at(i + 1));
                    matched = true;
                }
            }
            known = known && matched;
        }
        return known;
    });
    if (!known)
        return usage();
    if (!saved) {
        printError(saved.error());
        return 1;
    }
    out(started.paths.settingsFile);
    return 0;
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    if (args.size() < 2)
        return usage();
    const QString command = args.at(1);
    if (command == QLatin1String("servers"))
        return setServers(args);
    const bool json = args.contains(QStringLiteral("--json"));

    Startup::Options options;
    options.arguments = args;
    const bool needsTargets = command == QLatin1String("measure") || command == QLatin1String("targets");
    AppSession session(options, needsTargets ? AppSession::FixedTargetSource::ListServer
                                             : AppSession::FixedTargetSource::BuiltIn);
    for (const Error& warning : session.warnings())
        printError(warning);

    if (command == QLatin1String("measure")) {
        QStringList rest = args.mid(2);
        rest.removeAll(QStringLiteral("--json"));
        rest.removeAll(QStringLiteral("/time1"));
        if (rest.size() != 1)
            return usage();
        return measure(session, rest.first(), json);
    }
    if (command == QLatin1String("history")) {
        const QStringList& lines = session.store().historyLines();
        if (json) {
            out(QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(lines)).toJson(QJsonDocument::Compact)));
        } else {
            for (const QString& line : lines)
                out(line);
        }
        return 0;
    }
    if (command == QLatin1String("best")) {
        const PersonalBest& best = session.settings().best;
        if (best.dateText.isEmpty() && best.maxMbps == 0.0) {
            out(QStringLiteral("自己最速記録はありません。"));
            return 0;
        }
        out(best.dateText);
        out(formatSpeed(best.maxKbps) + QStringLiteral(" Kbps"));
        out(formatSpeed(best.maxMbps) + QStringLiteral(" Mbps"));
        return 0;
    }
    if (command == QLatin1String("targets")) {
        const FixedTargets& fixed = session.targets().menuList();
        for (qsizetype i = 0; i < fixed.names.size(); ++i)
            out(fixed.names.at(i) + QLatin1Char('\t') + fixed.urls.value(i));
        for (const QString& url : session.targets().personalUrls())
            out(url);
        return 0;
    }
    return usage();
}
