/*
 * Entry point of the command-line tool. It parses the arguments after the program name into a
 * command and runs it. If parsing fails, it prints the problem and the usage text and returns the
 * usage exit code.
 */
#include "cli/CliArguments.h"
#include "cli/CliCommands.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

int usageError(const QString& problem, const QString& command)
{
    std::fprintf(stderr, "kestrin-cli: %s\n%s", problem.toUtf8().constData(),
                 CliArguments::usageText(command).toUtf8().constData());
    return CliArguments::kUsage;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Everything is decided from the arguments before a file is looked at.
    const Result<CliCommand> parsed = CliArguments::parse(QCoreApplication::arguments().mid(1));
    if (!parsed) {
        const QStringList args = QCoreApplication::arguments();
        // The usage text is chosen by the first argument as typed, even when parsing failed; with
        // no arguments it is empty.
        return usageError(parsed.error().message, args.size() > 1 ? args.at(1) : QString());
    }
    return CliCommands::run(*parsed);
}
