#pragma once

#include "history/HistorySelection.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The commands on the history of the main window and of the history window: their questions,
// warnings, enabling rules and the edits and clipboard texts they make.
namespace HistoryCommands {

inline const QString kDeleteSelectedQuestion = QStringLiteral("選択された測定履歴を削除します。よろしいですか？");
// The two windows ask for "delete all" in their own words.
inline const QString kDeleteAllQuestion = QStringLiteral("全測定履歴を削除します。よろしいですか？");
inline const QString kMainWindowDeleteAllQuestion = QStringLiteral("測定履歴をすべて削除します。よろしいですか？");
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

// The main window's list. nullopt: nothing to do (no question is asked).
std::optional<QStringList> deleteSelected(const QStringList& lines, const HistorySelection& selection);
// Clipboard texts: every line followed by CR LF (an empty list gives an empty text).
QString copyAll(const QStringList& lines);
std::optional<QString> copySelected(const QStringList& lines, const HistorySelection& selection);

} // namespace HistoryCommands
