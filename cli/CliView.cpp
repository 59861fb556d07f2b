#include "cli/CliView.h"

#include <cstdio>

void printError(const Error& error)
{
    QString shown = error.text();
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    std::fprintf(stderr, "%s\n", shown.toUtf8().constData());
}

void CliView::showWarning(const Error& warning)
{
    failed = true;
    printError(warning);
}

void CliView::showError(const Error& error)
{
    failed = true;
    printError(error);
}
