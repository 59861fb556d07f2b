#include "cli/CliView.h"

#include <cstdio>

namespace {
void printError(const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    std::fprintf(stderr, "%s\n", shown.toUtf8().constData());
}
} // namespace

void CliView::showWarning(const QString& text)
{
    failed = true;
    printError(text);
}

void CliView::showError(const QString& text)
{
    failed = true;
    printError(text);
}
