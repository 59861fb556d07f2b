#include "history/HistoryStore.h"

#include "measure/ResultFigures.h"
#include "support/AtomicFile.h"
#include "support/PassphraseCipher.h"
#include "support/Text.h"
#include "support/TextFileCodec.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <utility>

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");


Status removeIfPresent(const QString& fileName)
{
    if (!QFileInfo::exists(fileName))
        return {};
    QFile file(fileName);
    if (file.remove())
        return {};
    return Error{QStringLiteral("%1 を削除できませんでした").arg(QDir::toNativeSeparators(fileName)), file.errorString()};
}

Result<QByteArray> transform(const QByteArray& bytes, bool encrypt)
{
    // One fresh context per file: the stream continues the register from the IV.
    PassphraseCipher cipher;
    if (const Status ready = cipher.init(PassphraseCipher::kHistoryPassphrase); !ready)
        return ready.error();
    Result<QByteArray> result = encrypt ? cipher.encryptBytes(bytes) : cipher.decryptBytes(bytes);
    cipher.burn();
    return result;
}

}  // namespace

HistoryStore::HistoryStore(QString historyFile, QString tempFile, QString oldTempFile)
    : m_historyFile(std::move(historyFile)), m_tempFile(std::move(tempFile)), m_oldTempFile(std::move(oldTempFile))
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

namespace {
bool isValidUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    Q_UNUSED(text);
    return !decoder.hasError();
}

bool hasHighBytes(QByteArrayView bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The two cipher blocks a flipped byte garbles when it sits at the very start of the file.
constexpr qsizetype kDamageReach = 32;
} // namespace

HistoryStore::PlainKind HistoryStore::classifyPlainText(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return PlainKind::Clean;
    if (bytes.startsWith(kUtf8Bom))
        return isValidUtf8(QByteArrayView(bytes).sliced(kUtf8Bom.size())) ? PlainKind::Clean : PlainKind::Damaged;
    // What this program writes starts with the mark. Without it, a text that is UTF-8 with Japanese in it
    // after its first blocks lost its start to damage; reading it as Shift-JIS would garble every line.
    const QByteArrayView rest = QByteArrayView(bytes).sliced(std::min(kDamageReach, bytes.size()));
    if (isValidUtf8(rest) && hasHighBytes(rest))
        return PlainKind::Damaged;
    // History lines are text: control codes other than line breaks and tabs are what a wrong key or
    // random bytes decrypt to.
    const bool controls = std::any_of(bytes.begin(), bytes.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\r' && u != '\n' && u != '\t') || u == 0x7f;
    });
    if (controls)
        return PlainKind::Damaged;
    QByteArray probe = bytes;
    if (TextFileCodec::upgradeLegacyText(probe))
        return PlainKind::LegacyShiftJis;
    if (!hasHighBytes(bytes))
        return PlainKind::Clean;  // plain ASCII from an older version
    return PlainKind::Damaged;
}

QStringList HistoryStore::linesFromPlainText(QByteArray bytes, bool* upgradedFromShiftJis, PlainKind* kind)
{
    const PlainKind found = classifyPlainText(bytes);
    if (kind)
        *kind = found;
    const bool upgraded = found == PlainKind::LegacyShiftJis && TextFileCodec::upgradeLegacyText(bytes);
    if (upgradedFromShiftJis)
        *upgradedFromShiftJis = upgraded;
    QByteArrayView view(bytes);
    if (view.startsWith(kUtf8Bom))
        view = view.sliced(kUtf8Bom.size());
    // Undecodable bytes (a damaged or foreign file) become U+FFFD; the lines stay.
    const QString text = QString::fromUtf8(view);

    return splitLines(text);
}

Result<QByteArray> HistoryStore::encryptFile(const QByteArray& plain)
{
    return transform(plain, true);
}

Result<QByteArray> HistoryStore::decryptFile(const QByteArray& cipher)
{
    return transform(cipher, false);
}

std::optional<QString> HistoryStore::folderInsteadOfFile() const
{
    if (!QFileInfo(m_historyFile).isDir())
        return std::nullopt;
    return QStringLiteral("%1: is a folder, not a history file").arg(QDir::toNativeSeparators(m_historyFile));
}

Result<HistoryStore::LoadReport> HistoryStore::load()
{
    LoadReport done;
    m_lines.clear();
    m_damaged = false;
    if (const auto folder = folderInsteadOfFile())
        return Error{kLoadFailed, *folder};

    QByteArray plain;
    bool havePlain = false;
    if (QFileInfo::exists(m_historyFile)) {
        const Result<QByteArray> cipher = readWholeFile(m_historyFile);
        if (!cipher)
            return withMessage(kLoadFailed, cipher.error());
        Result<QByteArray> decrypted = decryptFile(*cipher);
        if (!decrypted)
            return withMessage(kLoadFailed, decrypted.error());
        plain = std::move(decrypted).value();
        havePlain = true;
    } else if (QFileInfo::exists(m_tempFile)) {
        // An older version stopped inside a save or a load and left the plain text.
        Result<QByteArray> left = readWholeFile(m_tempFile);
        if (!left)
            return withMessage(kLoadFailed, left.error());
        plain = std::move(left).value();
        havePlain = true;
        done.fromLeftOverTemp = true;
    }

    // Reading never writes: a conversion, a left-over plain copy and a damaged file are all written
    // (and the plain copies removed) by the next save, and only then.
    if (havePlain) {
        PlainKind kind = PlainKind::Clean;
        m_lines = linesFromPlainText(plain, &done.upgradedFromShiftJis, &kind);
        done.damaged = !done.fromLeftOverTemp && kind == PlainKind::Damaged;
        m_damaged = done.damaged;
    }
    return done;
}

QString HistoryStore::damagedCopyName(const QString& historyFile, const QDateTime& when)
{
    return historyFile + QStringLiteral(".damaged-") + when.toString(QStringLiteral("yyyyMMddHHmmss"));
}

Status HistoryStore::keepDamagedOriginal()
{
    if (!m_damaged || !QFileInfo::exists(m_historyFile))
        return {};
    QString copy = damagedCopyName(m_historyFile, QDateTime::currentDateTime());
    for (int n = 1; QFileInfo::exists(copy); ++n)
        copy = damagedCopyName(m_historyFile, QDateTime::currentDateTime()) + QStringLiteral("-%1").arg(n);
    const Result<QByteArray> original = readWholeFile(m_historyFile);
    if (!original)
        return original.error();
    if (const Status written = writeFileAtomically(copy, *original); !written)
        return written;
    m_damaged = false;
    m_keptDamagedCopy = copy;
    return {};
}

Status HistoryStore::save()
{
    if (const auto folder = folderInsteadOfFile())
        return Error{kSaveFailed, *folder};
    if (const Status kept = keepDamagedOriginal(); !kept)
        return withMessage(kSaveFailed, kept.error());
    const Result<QByteArray> cipher = encryptFile(plainText(m_lines));
    if (!cipher)
        return withMessage(kSaveFailed, cipher.error());
    if (const Status written = writeFileAtomically(m_historyFile, *cipher); !written)
        return withMessage(kSaveFailed, written.error());
    // The lines are in "Kestrin.hist" now: plain copies an older version left are stale.
    for (const QString& stale : {m_tempFile, m_oldTempFile}) {
        if (const Status removed = removeIfPresent(stale); !removed)
            return withMessage(kSaveFailed, removed.error());
    }
    return {};
}

std::optional<QString> HistoryStore::takeKeptDamagedCopy()
{
    return std::exchange(m_keptDamagedCopy, std::nullopt);
}

void HistoryStore::applyLimit(int limit)
{
    const qsizetype keep = std::max(limit, 0);
    if (m_lines.size() > keep)
        m_lines.erase(m_lines.begin(), m_lines.begin() + (m_lines.size() - keep));
}

int HistoryStore::personalBestLine(const QString& bestDateText) const
{
    return findPersonalBestLine(m_lines, bestDateText);
}

Status HistoryStore::takeWorkingCopy(const HistoryWorkingList& working, PersonalBest& best, const QString& lockFile,
                                     std::chrono::milliseconds timeout)
{
    return takeWorkingCopy(working, best, lockFile, lockWaitUpTo(timeout));
}

Status HistoryStore::takeWorkingCopy(const HistoryWorkingList& working, PersonalBest& best, const QString& lockFile,
                                     const LockWait& wait)
{
    FileLock lock;
    if (const Status locked = wait(lock, lockFile); !locked)
        return withMessage(kSaveFailed, locked.error());
    HistoryStore onDisk(m_historyFile, m_tempFile, m_oldTempFile);
    if (const auto loaded = onDisk.load(); !loaded)
        return Error{kSaveFailed, loaded.error().detail};
    m_damaged = m_damaged || onDisk.m_damaged;
    const QStringList merged = mergeForeignLines(working.original(), working.lines(), onDisk.lines());
    const QStringList before = std::exchange(m_lines, merged);
    if (Status saved = save(); !saved) {
        m_lines = before;
        return saved;
    }
    updatePersonalBestLine(best);
    return {};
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
