/*
 * Deletes records from the working lines, by index or by day node, and builds CR LF-ended
 * clipboard texts; the starting lines are left alone, so a later merge can still tell deletions
 * apart.
 */
#include "history/HistoryWorkingList.h"

#include "history/HistoryCommands.h"
#include "history/HistoryListing.h"

#include <algorithm>

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

} // namespace

void HistoryWorkingList::deleteLines(QList<int> lines)
{
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (*it >= 0 && *it < m_lines.size())
            m_lines.removeAt(*it);
    }
}

void HistoryWorkingList::deleteDay(const QString& day)
{
    m_lines.removeIf([&day](const QString& line) { return HistoryListing::belongsToDay(line, day); });
}

QString HistoryWorkingList::copyLines(const QList<int>& linesInShownOrder) const
{
    QString text;
    // Copies keep the caller's shown order, not the list order. Invalid indices add nothing.
    for (const int line : linesInShownOrder) {
        if (line >= 0 && line < m_lines.size())
            text += m_lines.at(line) + kLineEnd;
    }
    return text;
}

QString HistoryWorkingList::copyDay(const QString& day) const
{
    QString text;
    for (const QString& line : m_lines) {
        if (HistoryListing::belongsToDay(line, day))
            text += line + kLineEnd;
    }
    return text;
}

QString HistoryWorkingList::copyAll() const
{
    return HistoryCommands::copyAll(m_lines);
}
