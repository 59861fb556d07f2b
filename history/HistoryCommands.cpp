/*
 * Widget-free helpers behind the history commands. They compute menu enabling, check a post, and
 * build the edited list or clipboard text. Deletion goes through HistoryWorkingList. Copying walks
 * the sorted, de-duplicated, in-range selected rows. Both return nullopt when the selection is not
 * actionable.
 */
#include "history/HistoryCommands.h"

#include "history/HistoryWorkingList.h"
#include "support/Text.h"

#include <algorithm>

namespace {

// Every copied line ends with CR LF, the last one included.
const QString kLineEnd = QStringLiteral("\r\n");

} // namespace

namespace HistoryCommands {

QString deleteDayQuestion(const QString& day)
{
    return QStringLiteral("選択された ") + day + QStringLiteral(" の測定履歴をすべて削除します。よろしいですか？");
}

Enabling enabling(bool treeHasFocus, int selectedItems, bool treeNodeSelected)
{
    // With the tree focused, posting is not offered, and delete and copy follow whether a tree
    // node is selected; otherwise posting needs exactly one selected item.
    if (treeHasFocus)
        return {false, treeNodeSelected, treeNodeSelected};
    return {selectedItems == 1, selectedItems > 0, selectedItems > 0};
}

PostCheck checkPost(const QStringList& lines, const QList<int>& selectedLines, bool hasCurrent)
{
    // An index outside the list counts as no usable selection and gets the select-one warning with
    // an empty line.
    if (selectedLines.size() != 1 || !hasCurrent || selectedLines.constFirst() < 0 ||
        selectedLines.constFirst() >= lines.size())
        return {QString(), kSelectOneWarning};
    const QString line = lines.at(selectedLines.constFirst());
    // A record that starts with '?' once control characters are trimmed is returned with the
    // not-postable warning.
    if (trimControl(line).startsWith(QLatin1Char('?')))
        return {line, kNotPostableWarning};
    return {line, QString()};
}

std::optional<QStringList> deleteSelected(const QStringList& lines, const HistorySelection& selection)
{
    if (!selection.isActionable())
        return std::nullopt;
    HistoryWorkingList working(lines);
    working.deleteLines(selection.selected);
    return working.lines();
}

QString copyAll(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += line + kLineEnd;
    return text;
}

std::optional<QString> copySelected(const QStringList& lines, const HistorySelection& selection)
{
    if (!selection.isActionable())
        return std::nullopt;
    QList<int> rows = selection.selected;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QString text;
    for (const int row : rows) {
        // Rows outside the list are skipped without a warning.
        if (row >= 0 && row < lines.size())
            text += lines.at(row) + kLineEnd;
    }
    return text;
}

} // namespace HistoryCommands
