#pragma once

#include "pcenv/TcpTuning.h"

#include <QString>
#include <QStringList>

#include <optional>

// Seven ideographic spaces: the start of a line that continues the value above it (further adapters).
inline const QString kContinuationMarker = QStringLiteral("　　　　　　　");

// The machine-derived values of one report fill. An empty text is a fact that could not be read: its
// line then shows the label alone.
struct EnvironmentValues
{
    QString os;
    QString cpu;
    QString memory;
    QString ethernet;           // already without the filter-driver names
    int osCode = -1;            // 1..19: the first-time template carries the tuning values
    bool currentSystem = false; // a refresh replaces the tuning lines with what the system holds
    TcpTuningValues tuning;
};

// The first-time lines (label, blank, full-width colon, value); a value of several lines becomes
// several lines.
QStringList buildEnvironmentTemplate(const EnvironmentValues& values);
// Rewrites the machine-derived lines of a saved report in place; the user's own lines stay.
void refreshEnvironmentReport(QStringList& lines, const EnvironmentValues& values);
// Drops the lines only an ADSL line has, unless the chosen line kind is one of positions 2..11.
void removeAdslLines(QStringList& lines, std::optional<int> lineKindPosition);

// The report as the posting window shows it: the template when there is no saved report, the template
// after the saved lines when they are all blank, else the refreshed saved report without ADSL lines.
QStringList fillEnvironmentReport(const EnvironmentValues& values,
                                  const std::optional<QStringList>& savedLines,
                                  std::optional<int> lineKindPosition);
