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
