#include "history/HistoryWorkingList.h"

#include "history/HistoryListing.h"
#include "support/Text.h"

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
    QString text;
    for (const QString& line : m_lines)
        text += line + kLineEnd;
    return text;
}

namespace HistoryCommands {

QString deleteDayQuestion(const QString& day)
{
    return QStringLiteral("選択された ") + day + QStringLiteral(" の測定履歴をすべて削除します。よろしいですか？");
}

Enabling enabling(bool treeHasFocus, int selectedItems, bool treeNodeSelected)
{
    if (treeHasFocus)
        return {false, treeNodeSelected, treeNodeSelected};
    return {selectedItems == 1, selectedItems > 0, selectedItems > 0};
}

PostCheck checkPost(const QStringList& lines, const QList<int>& selectedLines, bool hasCurrent)
{
    if (selectedLines.size() != 1 || !hasCurrent || selectedLines.constFirst() < 0 ||
        selectedLines.constFirst() >= lines.size())
        return {QString(), kSelectOneWarning};
    const QString line = lines.at(selectedLines.constFirst());
    if (trimControl(line).startsWith(QLatin1Char('?')))
        return {line, kNotPostableWarning};
    return {line, QString()};
}

} // namespace HistoryCommands
