#pragma once

#include "support/Result.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// What the command line asks for, decided before anything touches the data folder: a usage error never
// creates a file.
struct CliCommand
{
    enum class Kind { Help, Version, Measure, History, Best, Targets, Servers, Env };

    Kind kind = Kind::Help;
    QString name;                       // "measure", "history", …; for Help the command asked about (empty: all)
    QString target;                     // measure: URL or target name
    bool json = false;
    bool csv = false;                   // history
    bool byHour = false;                // history: grouped by hour of day
    bool openMetrics = false;           // history: newest result and totals for a metrics scraper
    bool quiet = false;                 // measure, servers: nothing but errors
    bool highResolution = false;        // measure: "/time1"
    std::optional<double> timeoutSeconds; // measure
    QList<std::pair<QString, QString>> servers; // servers: (key of section SERVER, value) in the order given
};

namespace CliArguments {

// Exit codes of kestrin-cli.
constexpr int kSuccess = 0;
constexpr int kFailed = 1; // a run failed or was refused, or a file could not be read or written
constexpr int kUsage = 2;

// `arguments` without the program name. A usage error's message names what is wrong.
Result<CliCommand> parse(const QStringList& arguments);

// The usage of every command, or of one ("measure", …) with its options explained.
QString usageText(const QString& command = {});

} // namespace CliArguments
