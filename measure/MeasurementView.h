#pragma once

#include "measure/PersonalBest.h"
#include "measure/ResultFigures.h"

#include <QString>

#include <cstdint>

// What a measurement run shows. The main window implements it with its controls; the command line prints.
class MeasurementView
{
public:
    virtual ~MeasurementView() = default;

    virtual void showWarning(const QString& text) = 0;  // caption "警告", one OK button
    virtual void showError(const QString& text) = 0;    // caption "エラー", error icon
    virtual void setRunStateText(const QString& text) = 0;

    // The run lock: register/delete/start buttons, toolbar band, history and URL panels, history buttons.
    virtual void setRunLocked(bool locked) = 0;
    // The command lock: menus other than the file menu, the start command, the URL panel and buttons.
    virtual void setCommandLocked(bool locked) = 0;
    virtual void setStartStopVisible(bool startVisible, bool stopVisible) = 0;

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
