#pragma once

#include "measure/MeasurementView.h"

class CliProgress;

#include <optional>

// A message and its cause on stderr, each line break of the message kept.
void printError(const Error& error);

// The command line's side of a measurement: messages go to stderr, the result is kept for printing.
class CliView : public MeasurementView
{
public:
    // On the command line a warning counts as a failure and is printed as an error is.
    void showWarning(const Error& warning) override { showError(warning); }
    void showError(const Error& error) override;
    void showNotice(const Error& notice) override;
    void setRunStateText(const QString&) override {}
    void showControls(const RunControls&) override {}
    void clearResults() override { result.reset(); }
    void showMeasurementDate(const QString&) override {}
    void showResult(const ResultFigures& figures) override { result = figures; }
    void showPersonalBest(const PersonalBest&) override {}
    void setProgressVisible(bool) override {}
    void showProgress(int64_t, int64_t, const QString&) override {}

    std::optional<ResultFigures> result;
    bool failed = false;
    // The progress line on stderr, removed before a message is printed there; null when none is drawn.
    CliProgress* progress = nullptr;
    // Replaces the cause of the messages from now on (a run the command line stopped itself).
    QString stopCause;
};
