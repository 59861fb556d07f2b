#pragma once

#include <QString>

// The fastest verified measurement. Kept in memory by the main window and stored
// encrypted in the settings file.
struct PersonalBest
{
    static constexpr int kNoLine = -9999;

    QString dateText;  // date text of the best result; empty when there is none
    double maxKbps = 0.0;
    double maxMbps = 0.0;
    int lineIndex = kNoLine;  // index of the best line in the history list

    bool isEmpty() const { return dateText.isEmpty() && maxKbps == 0.0 && maxMbps == 0.0; }
    void clear() { *this = PersonalBest{}; }
};
