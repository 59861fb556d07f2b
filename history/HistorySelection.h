#pragma once

#include <QList>

// The main window's list box selection outside the widget: any number of selected lines
// and one current line (the focused one, -1 when there is none).
struct HistorySelection
{
    QList<int> selected;  // indices into the history list, any order
    int current = -1;

    // Delete selected and copy selected act only with a selection and a current line.
    bool isActionable() const { return !selected.isEmpty() && current >= 0; }
};
