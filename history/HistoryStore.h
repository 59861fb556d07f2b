#pragma once

#include "history/HistoryWorkingList.h"
#include "measure/PersonalBest.h"
#include "support/FileLock.h"
#include "support/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// The measurement history: its lines, oldest first, and the encrypted file "Kestrin.hist"
// that keeps them between runs. The file is the plain text (UTF-8 byte-order mark, every
// line ended by CR LF) encrypted as one stream under the history passphrase, exactly as
// long as the plain text.
//
// The plain text never touches the disk here: saving encrypts in memory and replaces
// "Kestrin.hist" atomically. "Kestrin.tmp" is only read, when an older version left it
// behind without a "Kestrin.hist".
//
// Not synchronised between processes by itself, except takeWorkingCopy(): other callers
// that share the files with another process hold the data folder's FileLock around
// load-modify-save (FileMeasurementStore does that).
class HistoryStore
{
public:
    // The three files of the version folder: "Kestrin.hist", "Kestrin.tmp", "Kestrin.tmp1".
    HistoryStore(QString historyFile, QString tempFile, QString oldTempFile);
    static HistoryStore inFolder(const QString& versionFolder);

    struct LoadReport
    {
        bool fromLeftOverTemp = false;  // no "Kestrin.hist"; the lines came from "Kestrin.tmp"
        bool upgradedFromShiftJis = false;
        bool damaged = false;           // "Kestrin.hist" did not decrypt to a clean text
    };

    // Replaces the lines with the file's and writes nothing. A missing file gives an empty
    // history; a damaged one loads as much as can be read and is remembered as damaged. A
    // history taken from a left-over "Kestrin.tmp" or converted from Shift-JIS is written
    // by the next save. An Error (kLoadFailed) when a file exists but cannot be read, or is a folder.
    [[nodiscard]] Result<LoadReport> load();
    // Replaces "Kestrin.hist" atomically: a crash leaves the old file or the new one. When
    // the file did not load cleanly, its original is first kept beside it as
    // "Kestrin.hist.damaged-YYYYMMDDHHNNSS" (see takeKeptDamagedCopy()). Left-over plain
    // copies are removed once the lines are safely in "Kestrin.hist".
    // An Error (kSaveFailed) names the file and gives the cause.
    [[nodiscard]] Status save();
    // The file name of a damaged original that the last save kept, once: the caller says so.
    [[nodiscard]] std::optional<QString> takeKeptDamagedCopy();
    bool loadedDamaged() const { return m_damaged; }
    static QString damagedCopyName(const QString& historyFile, const QDateTime& when);
    static inline const QString kDamagedKeptNotice =
        QStringLiteral("測定履歴ファイルが壊れていたため、元のファイルを残しました。");

    const QStringList& lines() const { return m_lines; }
    QStringList& lines() { return m_lines; }
    void setLines(QStringList lines) { m_lines = std::move(lines); }

    // A measurement's line at the end; the limit is applied separately (only then).
    void append(const QString& line) { m_lines.append(line); }
    // Removes the oldest lines until at most `limit` remain.
    void applyLimit(int limit);
    // The best line's index after a change (PersonalBest::kNoLine when it is gone).
    int personalBestLine(const QString& bestDateText) const;
    void updatePersonalBestLine(PersonalBest& best) const { best.lineIndex = personalBestLine(best.dateText); }

    // The history window works on a copy and hands it back when it closes. Under the data
    // folder's lock the file is read again, lines appended meanwhile by another process (or
    // by a measurement while the window was open) are kept after the edited ones, the best
    // line is looked up and the file saved. Without the lock nothing is written and the
    // lines in memory stay as they were. Do not call while this process holds the lock.
    [[nodiscard]] Status takeWorkingCopy(const HistoryWorkingList& working, PersonalBest& best,
                                         const QString& lockFile,
                                         std::chrono::milliseconds timeout = FileLock::kDefaultTimeout);
    [[nodiscard]] Status takeWorkingCopy(const HistoryWorkingList& working, PersonalBest& best,
                                         const QString& lockFile, const LockWait& wait);
    static inline const QString kSaveFailed = QStringLiteral("測定履歴を保存できませんでした。");
    static inline const QString kLoadFailed = QStringLiteral("測定履歴を読み込めませんでした。");

    // Lines appended on disk by another process since `seen` was loaded, kept after an
    // edit of `seen` that produced `edited`.
    static QStringList mergeForeignLines(const QStringList& seen, const QStringList& edited, const QStringList& onDisk);

    // The file format, for tests and tools.
    static QByteArray plainText(const QStringList& lines);
    // What a decrypted history is: what this program writes, an older version's Shift-JIS, or damaged.
    enum class PlainKind { Clean, LegacyShiftJis, Damaged };
    // Shift-JIS from older versions is converted; a leading byte-order mark is skipped;
    // lines end at CR LF, LF or CR. `kind` receives what the text was.
    static QStringList linesFromPlainText(QByteArray bytes, bool* upgradedFromShiftJis = nullptr,
                                          PlainKind* kind = nullptr);
    static PlainKind classifyPlainText(const QByteArray& bytes);
    [[nodiscard]] static Result<QByteArray> encryptFile(const QByteArray& plain);
    [[nodiscard]] static Result<QByteArray> decryptFile(const QByteArray& cipher);

    const QString& historyFile() const { return m_historyFile; }
    const QString& tempFile() const { return m_tempFile; }
    const QString& oldTempFile() const { return m_oldTempFile; }

private:
    QString m_historyFile;
    QString m_tempFile;
    QString m_oldTempFile;
    // The cause when "Kestrin.hist" is a folder.
    std::optional<QString> folderInsteadOfFile() const;
    [[nodiscard]] Status keepDamagedOriginal();

    QStringList m_lines;
    bool m_damaged = false;
    std::optional<QString> m_keptDamagedCopy;
};
