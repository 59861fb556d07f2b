#pragma once

#include "history/HistoryListing.h"
#include "support/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// History records as a CSV file for spreadsheet programs: UTF-8 with a byte-order mark (so
// they read the Japanese weekdays), CR LF, a header row, then one row per record with
// date, host, bytes, Kbps, Mbps, verified (1 or 0) and receive mode (the line's digit, empty
// for an unverified record). Fields are quoted only when they hold a comma, a quote or a
// line break.
namespace HistoryCsv {

inline const QString kSaveCaption = QStringLiteral("CSVで保存");
inline const QString kSuggestedName = QStringLiteral("Kestrin-history.csv");
inline const QString kSaveFailed = QStringLiteral("CSVファイルを保存できませんでした。");

QByteArray document(const QList<HistoryListItem>& items, const QStringList& lines);
// Every line of a history, in its order (`kestrin-cli history --csv`).
QByteArray document(const QStringList& lines);

[[nodiscard]] Status save(const QString& path, const QByteArray& document);

} // namespace HistoryCsv
