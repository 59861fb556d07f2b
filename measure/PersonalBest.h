#pragma once

#include <QString>

// The fastest verified measurement. Kept in memory by the main window and stored
// encrypted in the settings file.
struct PersonalBest
{
    static constexpr int kNoLine = -9999;

    QString sLASTDATETIME;  // date text of the best result; empty when there is none
    double lMAXKbps = 0.0;
    double lMAXMbps = 0.0;
    int intListindex = kNoLine;  // index of the best line in the history list

    bool isEmpty() const { return sLASTDATETIME.isEmpty() && lMAXKbps == 0.0 && lMAXMbps == 0.0; }
    void clear() { *this = PersonalBest{}; }
};
