/*
 * Prints errors on stderr and, for a measurement, erases the progress line first so a message
 * never shares its line.
 */
#include "cli/CliView.h"

#include "cli/CliProgress.h"

#include <cstdio>

void printError(const Error& error)
{
    QString shown = error.text();
    // A carriage return in the text becomes a line feed.
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    std::fprintf(stderr, "%s\n", shown.toUtf8().constData());
}

void CliView::showNotice(const Error& notice)
{
    if (progress)
        progress->clear();
    printError(notice);
}

void CliView::showError(const Error& error)
{
    failed = true;
    if (progress)
        progress->clear();
    printError(stopCause.isEmpty() ? error : Error{error.message, stopCause});
}
