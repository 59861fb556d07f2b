/*
 * Supplies the entries of the posting window's list boxes: fixed tables for prefectures and speed
 * plans, and built-in fallbacks for the three server lists. For those three lists it also runs the
 * chain of network reply, list file, default file and built-in list. refresh is where the list
 * file is written or removed; entriesFromFiles only reads it. Reply bytes and file bytes both go
 * through parseEntries.
 */
#include "posting/ReferenceLists.h"

#include "support/AtomicFile.h"
#include "support/Text.h"

#include <QFile>
#include <QStringDecoder>

QStringView ReferenceLists::serverPath(ReferenceListKind kind)
{
    switch (kind) {
    case ReferenceListKind::LineKind:
        return u"/kstdat/line_kind.php";
    case ReferenceListKind::LineSupplier:
        return u"/kstdat/line_supplier.php";
    case ReferenceListKind::Provider:
        // Provider falls through to the return after the switch, as in builtIn below, so every
        // path returns a path.
        break;
    }
    return u"/kstdat/provider.php";
}

QStringList ReferenceLists::builtIn(ReferenceListKind kind)
{
    switch (kind) {
    case ReferenceListKind::LineKind:
        return builtInLineKinds();
    case ReferenceListKind::LineSupplier:
        return builtInLineSuppliers();
    case ReferenceListKind::Provider:
        break;
    }
    return builtInProviders();
}

QStringList ReferenceLists::builtInLineKinds()
{
    return {
        QStringLiteral("FTTH(100M) (光ファイバー)"), QStringLiteral("FTTH(200M) (光ファイバー)"),
        QStringLiteral("FTTH(300M) (光ファイバー)"), QStringLiteral("FTTH(1G) (光ファイバー)"),
        QStringLiteral("FTTH(2G) (光ファイバー)"),   QStringLiteral("FTTH(5G) (光ファイバー)"),
        QStringLiteral("FTTH(10G) (光ファイバー)"),  QStringLiteral("FTTH(20G) (光ファイバー)"),
    };
}

QStringList ReferenceLists::builtInLineSuppliers()
{
    return {
        QStringLiteral("ACCA"),
        QStringLiteral("eAccess"),
        QStringLiteral("Yahoo!BB"),
        QStringLiteral("Bフレッツファミリー"),
        QStringLiteral("Bフレッツハイパーファミリー"),
        QStringLiteral("フレッツ・光プレミアム"),
        QStringLiteral("フレッツ・光ネクスト"),
        QStringLiteral("Bフレッツベーシック"),
        QStringLiteral("Bフレッツマンション"),
        QStringLiteral("Bフレッツビジネス"),
        QStringLiteral("TEPCOひかり"),
        QStringLiteral("USEN"),
        QStringLiteral("K-Opti"),
        QStringLiteral("commuf@"),
        QStringLiteral("QTNet"),
        QStringLiteral("MEGAEGG"),
        QStringLiteral("auひかり"),
        QStringLiteral("Nuro光"),
    };
}

QStringList ReferenceLists::prefectures()
{
    return {
        QStringLiteral("北海道"), QStringLiteral("青森"),   QStringLiteral("岩手"),   QStringLiteral("宮城"),
        QStringLiteral("秋田"),   QStringLiteral("山形"),   QStringLiteral("福島"),   QStringLiteral("東京"),
        QStringLiteral("神奈川"), QStringLiteral("埼玉"),   QStringLiteral("千葉"),   QStringLiteral("茨城"),
        QStringLiteral("栃木"),   QStringLiteral("群馬"),   QStringLiteral("山梨"),   QStringLiteral("新潟"),
        QStringLiteral("長野"),   QStringLiteral("富山"),   QStringLiteral("石川"),   QStringLiteral("福井"),
        QStringLiteral("愛知"),   QStringLiteral("岐阜"),   QStringLiteral("静岡"),   QStringLiteral("三重"),
        QStringLiteral("大阪"),   QStringLiteral("兵庫"),   QStringLiteral("京都"),   QStringLiteral("滋賀"),
        QStringLiteral("奈良"),   QStringLiteral("和歌山"), QStringLiteral("鳥取"),   QStringLiteral("島根"),
        QStringLiteral("岡山"),   QStringLiteral("広島"),   QStringLiteral("山口"),   QStringLiteral("徳島"),
        QStringLiteral("香川"),   QStringLiteral("愛媛"),   QStringLiteral("高知"),   QStringLiteral("福岡"),
        QStringLiteral("佐賀"),   QStringLiteral("長崎"),   QStringLiteral("熊本"),   QStringLiteral("大分"),
        QStringLiteral("宮崎"),   QStringLiteral("鹿児島"), QStringLiteral("沖縄"),
    };
}

QStringList ReferenceLists::speedPlans()
{
    QStringList plans = {QStringLiteral("9600bps"), QStringLiteral("14.4K"), QStringLiteral("28.8K"),
                         QStringLiteral("33.6K"),   QStringLiteral("56K"),   QStringLiteral("64K")};
    // Counted in halves so that every step is exact.
    const auto addHalfSteps = [&plans](int fromHalves, int toHalves, QChar suffix) {
        for (int halves = fromHalves; halves <= toHalves; ++halves) {
            // Integer division and remainder make the text, so no floating-point value is ever
            // formatted.
            QString number = QString::number(halves / 2);
            if (halves % 2)
                number += QStringLiteral(".5");
            plans << number + suffix;
        }
    };
    // 201 halves gives "100" and ".5", so "100.5K". The K run goes from 100K to 999.5K (1800
    // entries) and the M run from 1M to 999.5M (1998 entries), for 3811 plans with the fixed ones.
    addHalfSteps(200, 1999, u'K');
    addHalfSteps(2, 1999, u'M');
    for (const char* giga : {"1G", "2G", "5G", "6G", "10G", "20G"})
        plans << QString::fromLatin1(giga);
    plans << QStringLiteral("ベストエフォート");
    return plans;
}

QStringList ReferenceLists::parseEntries(const QByteArray& bytes)
{
    // Stateless, so no partial sequence carries over from one call to the next.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QByteArrayView view(bytes);
    // Removed before decoding, so the mark does not become part of the first entry.
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    const QString text = decoder.decode(view);
    QStringList entries;
    for (const QString& line : splitLines(text)) {
        if (!isBlank(line))
            entries << line;
    }
    return entries;
}

namespace {

std::optional<QStringList> readEntries(const QString& fileName)
{
    // An empty name counts as missing without touching the disk.
    if (fileName.isEmpty())
        return std::nullopt;
    const Result<QByteArray> bytes = readWholeFile(fileName);
    if (!bytes)
        return std::nullopt;
    return ReferenceLists::parseEntries(*bytes);
}

} // namespace

QStringList ReferenceLists::entriesFromFiles(ReferenceListKind kind, const ReferenceListFiles& files)
{
    // A list file that reads but holds no entries gives an empty list, which is returned as it is
    // instead of falling back to the default file.
    if (std::optional<QStringList> entries = readEntries(files.listFile))
        return *entries;
    if (std::optional<QStringList> entries = readEntries(files.defaultFile))
        return *entries;
    return builtIn(kind);
}

QStringList ReferenceLists::refresh(ReferenceListKind kind, const ReferenceListFiles& files, const Fetch& fetch)
{
    // A missing fetch function counts as a failed fetch.
    std::optional<QByteArray> body = fetch ? fetch(serverPath(kind)) : std::nullopt;
    // An oversized reply is treated like a failed fetch: the list file is removed and the stored
    // files answer.
    if (body && body->size() > kMaxListBytes)
        body.reset();
    if (body) {
        // The box shows the reply even when it cannot be kept for the next time.
        if (!writeFileAtomically(files.listFile, *body))
            QFile::remove(files.listFile);
        return parseEntries(*body);
    }
    // After a failure the box falls back to the default file or the built-in list, never to the
    // last good reply.
    QFile::remove(files.listFile);
    return entriesFromFiles(kind, files);
}
