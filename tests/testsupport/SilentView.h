/*
 * Implements every MeasurementView callback as an empty method, so a test derives from this view
 * and overrides only the calls it checks, leaving all other output silently discarded.
 */
#pragma once

#include "measure/MeasurementView.h"

// A window that shows nothing; tests override what they watch.
struct SilentView : MeasurementView
{
    void showWarning(const Error&) override {}
    void showError(const Error&) override {}
    void setRunStateText(const QString&) override {}
    void showControls(const RunControls&) override {}
    void clearResults() override {}
    void showMeasurementDate(const QString&) override {}
    void showResult(const ResultFigures&) override {}
    void showPersonalBest(const PersonalBest&) override {}
    void setProgressVisible(bool) override {}
    void showProgress(int64_t, int64_t, const QString&) override {}
};
