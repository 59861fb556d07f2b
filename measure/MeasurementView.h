#pragma once

#include "measure/PersonalBest.h"
#include "measure/ResultFigures.h"
#include "support/Result.h"

#include <QString>

#include <cstdint>

// Which controls a run leaves usable. The run derives them from its state; the window maps them to its
// widgets.
struct RunControls
{
    // The run lock: register/delete/start buttons, toolbar band, history and URL panels, history buttons.
    bool runLocked = false;
    // The command lock: menus other than the file menu, the start command, the URL panel and buttons.
    bool commandLocked = false;
    bool startVisible = true;
    bool stopVisible = false;

    bool operator==(const RunControls&) const = default;
};

// What a measurement run shows. The main window implements it with its controls; the command line prints.
class MeasurementView
{
public:
    virtual ~MeasurementView() = default;

    // The system's message with its cause as detail.
    virtual void showWarning(const Error& warning) = 0;  // caption "警告", one OK button
    virtual void showError(const Error& error) = 0;      // caption "エラー", error icon
    // Something the user must hear of that did not make the run fail (a damaged history kept aside).
    virtual void showNotice(const Error& notice) { showWarning(notice); }
    virtual void setRunStateText(const QString& text) = 0;
    virtual void showControls(const RunControls& controls) = 0;

    virtual void clearResults() = 0;
    virtual void showMeasurementDate(const QString& dateText) = 0;
    virtual void showResult(const ResultFigures& figures) = 0;
    virtual void showPersonalBest(const PersonalBest& best) = 0;
    virtual void historyChanged() {}

    virtual void setProgressVisible(bool visible) = 0;
    virtual void showProgress(int64_t position, int64_t maximum, const QString& text) = 0;

    // A failed run while timer measurement is on switches it off before the message is shown.
    virtual void stopTimerAfterFailure() {}
};
