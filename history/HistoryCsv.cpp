/*
 * Builds the CSV bytes for history records and writes them out. document() emits the header row,
 * then one row per list item, reading the receive-mode digit from token 10 of the item's raw line.
 * row() quotes fields as needed, joins them with commas and ends with CR LF. save() writes the
 * bytes atomically and attaches kSaveFailed to any error it returns.
 */
#include "history/HistoryCsv.h"

#include "support/AtomicFile.h"
#include "support/Text.h"

#include <QDir>

namespace {

QString field(const QString& text)
{
    // Quoting doubles inner quotes and wraps the field. For example, the text He said "hi" becomes
    // "He said ""hi""".
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\r')) &&
        !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString row(const QStringList& fields)
{
    QStringList quoted;
    for (const QString& text : fields)
        quoted << field(text);
    return quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

} // namespace

namespace HistoryCsv {

QByteArray document(const QList<HistoryListItem>& items, const QStringList& lines)
{
    QString text = row({QStringLiteral("date"), QStringLiteral("host"), QStringLiteral("bytes"), QStringLiteral("Kbps"),
                        QStringLiteral("Mbps"), QStringLiteral("verified"), QStringLiteral("receive mode")});
    for (const HistoryListItem& item : items) {
        const bool verified = item.icon != RecordIcon::NotMeasurable;
        QString mode;
        // Mode is read only for verified items whose line index lies within `lines`; otherwise the
        // column stays empty.
        if (verified && item.line >= 0 && item.line < lines.size()) {
            const QStringList parts = HistoryListing::tokens(lines.at(item.line));
            // Token 10 is the eleventh field; a shorter line leaves the mode empty.
            if (parts.size() > 10)
                mode = trimControl(parts.at(10));
        }
        using HistoryListing::firstToken;
        // Only the first token of the size, Kbps and Mbps column texts is written, dropping the
        // second token that itemFor joined onto it.
        text += row({item.caption, item.host, firstToken(item.size), firstToken(item.kbps), firstToken(item.mbps),
                     verified ? QStringLiteral("1") : QStringLiteral("0"), mode});
    }
    // The UTF-8 byte-order mark goes before the text.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QByteArray document(const QStringList& lines)
{
    // Without a day filter, every line becomes an item, in the order of `lines`.
    return document(HistoryListing::items(lines, std::nullopt), lines);
}

Status save(const QString& path, const QByteArray& document)
{
    if (const Status written = writeFileAtomically(path, document); !written)
        return withMessage(kSaveFailed, written.error());
    return {};
}

} // namespace HistoryCsv
