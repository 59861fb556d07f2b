/*
 * Turns the words after the program name into a CliCommand or a usage error, and renders the usage
 * text. parse checks the first word for help, version or a known command, gives help after the
 * command priority over everything else, then hands the remaining words to parseMeasure,
 * parseServers or parseFlags with the flags that command allows. Each of these fills the command
 * passed by value and returns it, or stops at the first bad word with an error. usageText
 * assembles the help from two tables keyed by command name, one usage line and one detail block
 * each.
 */
#include "cli/CliArguments.h"

#include "settings/AppConstants.h"
#include "support/Text.h"

#include <algorithm>
#include <iterator>

namespace {

const QString kHelp = QStringLiteral("--help");
const QString kHelpShort = QStringLiteral("-h");

// The words parse accepts as a command, and the names usageText shows in detail.
const QStringList kCommands = {QStringLiteral("measure"), QStringLiteral("history"), QStringLiteral("best"),
                               QStringLiteral("targets"), QStringLiteral("servers"), QStringLiteral("env")};

// The flags of `servers`: the value each takes and the key of section SERVER it sets.
struct ServerFlag
{
    QStringView flag;
    QStringView value;
    QStringView key;
};
// parseServers looks flags up here; each match adds a pair of this key and the given value.
constexpr ServerFlag kServerFlags[] = {
    {u"--list", u"URL", AppConstants::kKeyListHost},
    {u"--board", u"URL", AppConstants::kKeyBoardHost},
    {u"--testfile", u"URL", AppConstants::kKeyTestFileHost},
    {u"--ca", u"FILE", AppConstants::kKeyCaFile},
};

Error usageError(const QString& text)
{
    return Error{text, {}};
}

// "-h" is the only single-dash option; any other word with one dash, such as "-x", is treated as
// positional.
bool isOption(const QString& arg)
{
    return arg.startsWith(QLatin1String("--")) || arg == kHelpShort;
}

// Options and the target may come in any order; after "--" every word, even "--json" or "/time1",
// is taken as the target.
Result<CliCommand> parseMeasure(CliCommand command, const QStringList& args)
{
    QStringList positional;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (optionsEnded || !isOption(arg)) {
            // "/time1" is a switch wherever it stands, as the window's last argument is.
            if (!optionsEnded && trimControl(arg) == QLatin1String("/time1"))
                command.highResolution = true;
            else
                positional << arg;
        } else if (arg == QLatin1String("--")) {
            optionsEnded = true;
        } else if (arg == QLatin1String("--json")) {
            command.json = true;
        } else if (arg == QLatin1String("--quiet")) {
            command.quiet = true;
        } else if (arg == QLatin1String("--timeout")) {
            if (i + 1 >= args.size())
                return usageError(QStringLiteral("--timeout needs a number of seconds"));
            bool ok = false;
            // !(seconds > 0) is also true for NaN, so NaN is refused along with zero and
            // negatives, and infinity fails the upper bound.
            const double seconds = args.at(++i).toDouble(&ok);
            // A day is far beyond any test file; the bound keeps the timer's milliseconds in range.
            if (!ok || !(seconds > 0) || seconds > 86400)
                return usageError(QStringLiteral("--timeout needs a number of seconds above 0 (at most 86400), not \"%1\"")
                                      .arg(args.at(i)));
            command.timeoutSeconds = seconds;
        } else {
            return usageError(QStringLiteral("unknown option %1").arg(arg));
        }
    }
    // Exactly one target: none or two or more is a usage error that says how many were given.
    if (positional.size() != 1)
        return usageError(positional.isEmpty() ? QStringLiteral("measure needs one URL or target name")
                                               : QStringLiteral("measure takes one URL or target name, not %1")
                                                     .arg(positional.size()));
    command.target = positional.first();
    return command;
}

Result<CliCommand> parseServers(CliCommand command, const QStringList& args)
{
    // --quiet may appear anywhere; each other flag consumes the next word as its value, and a
    // repeated flag adds a second pair.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--quiet")) {
            command.quiet = true;
            continue;
        }
        const auto flag = std::find_if(std::begin(kServerFlags), std::end(kServerFlags),
                                       [&](const ServerFlag& known) { return known.flag == arg; });
        if (flag == std::end(kServerFlags))
            return usageError(QStringLiteral("unknown option %1").arg(arg));
        // A value that looks like the next option is a forgotten value, not a URL.
        if (i + 1 >= args.size() || isOption(args.at(i + 1)) || args.at(i + 1).isEmpty())
            return usageError(QStringLiteral("%1 needs a value (%2)").arg(arg, flag->value));
        command.servers << std::pair{flag->key.toString(), args.at(++i)};
    }
    if (command.servers.isEmpty())
        return usageError(QStringLiteral("servers needs at least one of --list, --board, --testfile, --ca"));
    return command;
}

// Accepts only the words in allowed, in any order and repeated; with an empty list, as best and
// targets pass, any word at all is an error.
Result<CliCommand> parseFlags(CliCommand command, const QStringList& args, const QStringList& allowed)
{
    for (const QString& arg : args) {
        if (!allowed.contains(arg))
            return usageError(isOption(arg) ? QStringLiteral("unknown option %1").arg(arg)
                                            : QStringLiteral("%1 takes no argument \"%2\"").arg(command.name, arg));
        if (arg == QLatin1String("--json"))
            command.json = true;
        else if (arg == QLatin1String("--csv"))
            command.csv = true;
    }
    // Checked after the loop, so the two flags clash in either order.
    if (command.json && command.csv)
        return usageError(QStringLiteral("--json and --csv exclude each other"));
    return command;
}

} // namespace

Result<CliCommand> CliArguments::parse(const QStringList& arguments)
{
    CliCommand command;
    if (arguments.isEmpty())
        return usageError(QStringLiteral("no command given"));
    const QString& first = arguments.first();
    if (first == kHelp || first == kHelpShort || first == QLatin1String("help")) {
        command.kind = CliCommand::Kind::Help;
        // "help measure" asks for that command's details; an unknown second word is ignored and
        // gives the general help.
        if (arguments.size() > 1 && kCommands.contains(arguments.at(1)))
            command.name = arguments.at(1);
        return command;
    }
    if (first == QLatin1String("--version")) {
        command.kind = CliCommand::Kind::Version;
        return command;
    }
    if (!kCommands.contains(first))
        return usageError(QStringLiteral("unknown command %1").arg(first));

    command.name = first;
    QStringList rest = arguments.mid(1);
    // Help wins over everything else after the command (before "--", where a target may be anything).
    const qsizetype end = rest.indexOf(QStringLiteral("--"));
    const QStringList options = end < 0 ? rest : rest.mid(0, end);
    if (options.contains(kHelp) || options.contains(kHelpShort)) {
        command.kind = CliCommand::Kind::Help;
        return command;
    }

    if (first == QLatin1String("measure")) {
        command.kind = CliCommand::Kind::Measure;
        return parseMeasure(command, rest);
    }
    if (first == QLatin1String("servers")) {
        command.kind = CliCommand::Kind::Servers;
        return parseServers(command, rest);
    }
    if (first == QLatin1String("history")) {
        command.kind = CliCommand::Kind::History;
        return parseFlags(command, rest, {QStringLiteral("--json"), QStringLiteral("--csv")});
    }
    if (first == QLatin1String("env")) {
        command.kind = CliCommand::Kind::Env;
        return parseFlags(command, rest, {QStringLiteral("--json")});
    }
    // Only best and targets remain here, since kCommands held the first word and every other
    // command returned above.
    command.kind = first == QLatin1String("best") ? CliCommand::Kind::Best : CliCommand::Kind::Targets;
    return parseFlags(command, rest, {});
}

QString CliArguments::usageText(const QString& asked)
{
    // An unknown or empty name gives the full text for every command.
    const QString command = kCommands.contains(asked) ? asked : QString();
    static const QList<std::pair<QString, QString>> lines = {
        {QStringLiteral("measure"),
         QStringLiteral("measure <URL | target name> [--json] [--quiet] [--timeout SECONDS] [/time1]")},
        {QStringLiteral("history"), QStringLiteral("history [--json | --csv]")},
        {QStringLiteral("best"), QStringLiteral("best")},
        {QStringLiteral("targets"), QStringLiteral("targets")},
        {QStringLiteral("servers"),
         QStringLiteral("servers [--list URL] [--board URL] [--testfile URL] [--ca FILE] [--quiet]")},
        {QStringLiteral("env"), QStringLiteral("env [--json]")},
    };
    static const QList<std::pair<QString, QString>> details = {
        {QStringLiteral("measure"),
         QStringLiteral("Measures one test file (a .jpg over HTTP or HTTPS, or the name of a target that\n"
                        "`kestrin-cli targets` lists), prints the figures and the timing of the request,\n"
                        "and appends the result to the history.\n"
                        "  --json             one JSON object instead of text\n"
                        "  --quiet            nothing but errors; no progress line\n"
                        "  --timeout SECONDS  end the run after that long (the run fails, nothing is stored)\n"
                        "  /time1             time the transfer with the nanosecond clock\n"
                        "While the file arrives, a progress line is drawn on stderr when it is a terminal.\n")},
        {QStringLiteral("history"),
         QStringLiteral("Prints the history, one stored line per measurement, oldest first.\n"
                        "  --json  a JSON array of the lines\n"
                        "  --csv   CSV for a spreadsheet (UTF-8 with byte-order mark, CR LF)\n")},
        {QStringLiteral("best"), QStringLiteral("Prints the personal best: date, Kbps and Mbps.\n")},
        {QStringLiteral("targets"),
         QStringLiteral("Prints the fixed targets from the list server (name TAB URL), then your own URLs.\n")},
        {QStringLiteral("servers"),
         QStringLiteral("Sets the servers in section SERVER of Kestrin.ini, leaving every other setting alone,\n"
                        "and prints the settings file's path.\n"
                        "  --list URL      target list (and ranking) server\n"
                        "  --board URL     bulletin board server\n"
                        "  --testfile URL  base of the built-in targets\n"
                        "  --ca FILE       a PEM certificate (or CA) to trust for a self-hosted service\n"
                        "  --quiet         do not print the path\n")},
        {QStringLiteral("env"),
         QStringLiteral("Prints the report of this computer that goes with a posted result.\n"
                        "  --json  the raw facts as one JSON object\n")},
    };
    static const QString exitCodes = QStringLiteral("Exit status: 0 success, 1 failed or refused run, 2 usage error.\n");

    QString text;
    for (const auto& [name, line] : lines) {
        if (!command.isEmpty() && name != command)
            continue;
        // The first printed line starts with "usage:" and the rest are indented to align with it;
        // with a command named, only its line prints.
        text += (text.isEmpty() ? QStringLiteral("usage: kestrin-cli ") : QStringLiteral("       kestrin-cli ")) +
                line + QLatin1Char('\n');
    }
    // The general text adds the help and version lines; a named command gets its detail block
    // instead.
    if (command.isEmpty()) {
        text += QStringLiteral("       kestrin-cli <command> --help\n"
                               "       kestrin-cli --version | --help\n");
    } else {
        for (const auto& [name, detail] : details) {
            if (name == command)
                text += QLatin1Char('\n') + detail;
        }
    }
    // The exit status line ends every variant, after one blank line.
    return text + QLatin1Char('\n') + exitCodes;
}
