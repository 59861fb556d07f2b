#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The copy of the history that the history window browses and edits. It remembers the lines
// it started from, so that taking the result back can tell the user's deletions from lines
// another process (or a timer measurement) appended meanwhile.
class HistoryWorkingList
{
public:
    HistoryWorkingList() = default;
    explicit HistoryWorkingList(QStringList lines) : m_original(lines), m_lines(std::move(lines)) {}
    // An edit made elsewhere (the main window's own commands): `seen` became `edited`.
    static HistoryWorkingList fromEdit(QStringList seen, QStringList edited)
    {
        HistoryWorkingList working(std::move(seen));
        working.m_lines = std::move(edited);
        return working;
    }

    const QStringList& lines() const { return m_lines; }
    const QStringList& original() const { return m_original; }
    bool isChanged() const { return m_lines != m_original; }

    // Exactly these records (indices into lines()), even when two share a date and time.
    void deleteLines(QList<int> lines);
    // Every record of a day node (see HistoryListing::belongsToDay).
    void deleteDay(const QString& day);
    void clear() { m_lines.clear(); }

    // Clipboard texts: each line followed by CR LF.
    QString copyLines(const QList<int>& linesInShownOrder) const;
    QString copyDay(const QString& day) const;
    QString copyAll() const;

private:
    QStringList m_original;
    QStringList m_lines;
};

// The window's questions, warnings and enabling rules.
namespace HistoryCommands {

inline const QString kDeleteSelectedQuestion = QStringLiteral("選択された測定履歴を削除します。よろしいですか？");
inline const QString kDeleteAllQuestion = QStringLiteral("全測定履歴を削除します。よろしいですか？");
inline const QString kSelectOneWarning = QStringLiteral("履歴一覧から１つ測定結果を選んでください。");
inline const QString kNotPostableWarning = QStringLiteral("投稿出来ない測定結果です。");
QString deleteDayQuestion(const QString& day);

struct Enabling
{
    bool post = false;
    bool remove = false;
    bool copy = false;
};
// Evaluated when a menu or pop-up opens, from the control that has the focus.
Enabling enabling(bool treeHasFocus, int selectedItems, bool treeNodeSelected);

// The line to post, or the warning to show instead. `selectedLines` are the selected items'
// records; `hasCurrent` whether the list has a current item.
struct PostCheck
{
    QString line;
    QString warning;  // empty when the line may be posted
};
PostCheck checkPost(const QStringList& lines, const QList<int>& selectedLines, bool hasCurrent);

} // namespace HistoryCommands
