#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

class PcFactsSource;

struct EnvPaths
{
    QString settingsFile; // "Kestrin.ini": "CPUINFO" of section "COMMON"
    QString pcDatFile;    // the report saved after the last post
};

// `kestrin-cli env [--json]`: the environment report as the posting window would fill it now, one line
// per line, or with --json the raw facts. `args` are the arguments after "env". Returns the exit code
// (CliArguments::kSuccess, kFailed or kUsage).
int runEnvCommand(const QStringList& args, QTextStream& out, QTextStream& err, const EnvPaths& paths);
// The same with the facts from `source`.
int runEnvCommand(const QStringList& args, QTextStream& out, QTextStream& err, const EnvPaths& paths,
                  const PcFactsSource& source);
