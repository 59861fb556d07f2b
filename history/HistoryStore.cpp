#include "history/HistoryStore.h"

#include "measure/ResultFigures.h"
#include "support/AtomicFile.h"
#include "support/PassphraseCipher.h"
#include "support/Text.h"
#include "support/TextFileCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <utility>

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");


bool removeIfPresent(const QString& fileName, QString* error)
{
    if (!QFileInfo::exists(fileName))
        return true;
    QFile file(fileName);
    if (file.remove())
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(fileName), file.errorString());
    return false;
}

std::optional<QByteArray> transform(const QByteArray& bytes, bool encrypt, QString* error)
{
    // One fresh context per file: the stream continues the register from the IV.
    PassphraseCipher cipher;
    if (!cipher.InitStr(PassphraseCipher::kHistoryPassphrase, error))
        return std::nullopt;
    auto result = encrypt ? cipher.encryptBytes(bytes, error) : cipher.decryptBytes(bytes, error);
    cipher.Burn();
    return result;
}

}  // namespace

HistoryStore::HistoryStore(QString historyFile, QString tempFile, QString oldTempFile)
    : historyFile_(std::move(historyFile)), tempFile_(std::move(tempFile)), oldTempFile_(std::move(oldTempFile))
{
}

HistoryStore HistoryStore::inFolder(const QString& versionFolder)
{
    const QDir dir(versionFolder);
    return HistoryStore(dir.filePath(QStringLiteral("Kestrin.hist")), dir.filePath(QStringLiteral("Kestrin.tmp")),
                        dir.filePath(QStringLiteral("Kestrin.tmp1")));
}

QByteArray HistoryStore::plainText(const QStringList& lines)
{
    QByteArray bytes = kUtf8Bom;
    for (const QString& line : lines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    return bytes;
}

QStringList HistoryStore::linesFromPlainText(QByteArray bytes, bool* upgradedFromShiftJis)
{
    const bool upgraded = TextFileCodec::upgradeLegacyText(bytes);
    if (upgradedFromShiftJis)
        *upgradedFromShiftJis = upgraded;
    QByteArrayView view(bytes);
    if (view.startsWith(kUtf8Bom))
        view = view.sliced(kUtf8Bom.size());
    // Undecodable bytes (a damaged or foreign file) become U+FFFD; the lines stay.
    const QString text = QString::fromUtf8(view);

    return splitLines(text);
}

std::optional<QByteArray> HistoryStore::encryptFile(const QByteArray& plain, QString* error)
{
    return transform(plain, true, error);
}

std::optional<QByteArray> HistoryStore::decryptFile(const QByteArray& cipher, QString* error)
{
    return transform(cipher, false, error);
}

bool HistoryStore::load(QString* error, LoadReport* report)
{
    LoadReport done;
    lines_.clear();

    QByteArray plain;
    bool havePlain = false;
    if (QFileInfo::exists(historyFile_)) {
        QByteArray cipher;
        if (!readWholeFile(historyFile_, &cipher, error))
            return false;
        const auto decrypted = decryptFile(cipher, error);
        if (!decrypted)
            return false;
        plain = *decrypted;
        havePlain = true;
    } else if (QFileInfo::exists(tempFile_)) {
        // An older version stopped inside a save or a load and left the plain text.
        if (!readWholeFile(tempFile_, &plain, error))
            return false;
        havePlain = true;
        done.fromLeftOverTemp = true;
    }

    bool ok = true;
    if (havePlain) {
        lines_ = linesFromPlainText(plain, &done.upgradedFromShiftJis);
        // Write the history back before the plain copy goes, so that no moment exists
        // in which the lines are on disk nowhere.
        if (done.fromLeftOverTemp || done.upgradedFromShiftJis) {
            ok = save(error);
            done.rewritten = ok;
        }
    }
    // A plain copy left beside a good "Kestrin.hist" is stale: the encrypted file wins.
    if (ok)
        ok = removeIfPresent(tempFile_, error);
    if (!removeIfPresent(oldTempFile_, ok ? error : nullptr))
        ok = false;
    if (report)
        *report = done;
    return ok;
}

bool HistoryStore::save(QString* error) const
{
    const auto cipher = encryptFile(plainText(lines_), error);
    if (!cipher)
        return false;
    return writeFileAtomically(historyFile_, *cipher, error);
}

void HistoryStore::applyLimit(int limit)
{
    const qsizetype keep = std::max(limit, 0);
    if (lines_.size() > keep)
        lines_.erase(lines_.begin(), lines_.begin() + (lines_.size() - keep));
}

int HistoryStore::personalBestLine(const QString& bestDateText) const
{
    return findPersonalBestLine(lines_, bestDateText);
}

bool HistoryStore::replaceLines(QStringList lines, PersonalBest& best, QString* error)
{
    lines_ = std::move(lines);
    updatePersonalBestLine(best);
    return save(error);
}

Status HistoryStore::takeWorkingCopy(const HistoryWorkingList& working, PersonalBest& best, const QString& lockFile,
                                     std::chrono::milliseconds timeout)
{
    FileLock lock;
    QString cause;
    if (!lock.lock(lockFile, timeout, &cause))
        return Error{kSaveFailed, cause};
    HistoryStore onDisk(historyFile_, tempFile_, oldTempFile_);
    if (!onDisk.load(&cause))
        return Error{kSaveFailed, cause};
    const QStringList merged = mergeForeignLines(working.original(), working.lines(), onDisk.lines());
    const QStringList before = std::exchange(lines_, merged);
    if (!save(&cause)) {
        lines_ = before;
        return Error{kSaveFailed, cause};
    }
    updatePersonalBestLine(best);
    return {};
}

std::optional<QStringList> HistoryStore::deleteSelected(const QStringList& lines, const HistorySelection& selection)
{
    if (!selection.isActionable())
        return std::nullopt;
    QList<int> rows = selection.selected;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QStringList result = lines;
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        if (*it >= 0 && *it < result.size())
            result.removeAt(*it);
    }
    return result;
}

QString HistoryStore::copyAll(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

std::optional<QString> HistoryStore::copySelected(const QStringList& lines, const HistorySelection& selection)
{
    if (!selection.isActionable())
        return std::nullopt;
    QList<int> rows = selection.selected;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QString text;
    for (const int row : rows) {
        if (row >= 0 && row < lines.size())
            text += lines.at(row) + QStringLiteral("\r\n");
    }
    return text;
}

QStringList HistoryStore::mergeForeignLines(const QStringList& seen, const QStringList& edited,
                                            const QStringList& onDisk)
{
    // Count what this process had; whatever the disk holds beyond that was appended by
    // another one and survives the edit. Equal lines are matched by count, not position.
    QHash<QString, int> known;
    for (const QString& line : seen)
        ++known[line];
    QStringList result = edited;
    for (const QString& line : onDisk) {
        auto it = known.find(line);
        if (it != known.end() && it.value() > 0)
            --it.value();
        else
            result << line;
    }
    return result;
}
