#include "cli/EnvCommand.h"

#include "cli/CliArguments.h"
#include "pcenv/LinuxPcFacts.h"
#include "pcenv/PcEnvironment.h"

#include <QJsonDocument>

int runEnvCommand(const QStringList& args, QTextStream& out, QTextStream& err, const EnvPaths& paths)
{
    return runEnvCommand(args, out, err, paths, LinuxPcFacts());
}

// Parses the env command's own arguments, reads the CPUINFO setting, then prints either the raw
// facts as indented JSON or the environment report line by line. The first overload reads facts
// from this Linux machine; this one takes any PcFactsSource. Each output is flushed before the
// exit code is returned.
int runEnvCommand(const QStringList& args, QTextStream& out, QTextStream& err, const EnvPaths& paths,
                  const PcFactsSource& source)
{
    bool json = false;
    // Any argument other than --json gives the usage text and kUsage. A repeated --json is
    // accepted.
    for (const QString& arg : args) {
        if (arg == QLatin1String("--json")) {
            json = true;
        } else {
            err << "usage: kestrin-cli env [--json]\n";
            err.flush();
            return CliArguments::kUsage;
        }
    }

    // The setting is read before either output, so an unreadable settings file stops both of them
    // with kFailed.
    const Result<int> cpuInfo = readCpuInfoSetting(paths.settingsFile);
    if (!cpuInfo) {
        err << cpuInfo.error().text() << '\n';
        err.flush();
        return CliArguments::kFailed;
    }
    if (json) {
        out << QJsonDocument(pcFactsJson(source.read(*cpuInfo == 0))).toJson(QJsonDocument::Indented);
        out.flush();
        return CliArguments::kSuccess;
    }
    // The report also reads the saved report file, and its failure is printed with its cause on
    // the error stream.
    const auto report = environmentReport(source, *cpuInfo, paths.pcDatFile);
    if (!report) {
        err << report.error().text() << '\n';
        err.flush();
        return CliArguments::kFailed;
    }
    for (const QString& line : *report)
        out << line << '\n';
    out.flush();
    return CliArguments::kSuccess;
}
