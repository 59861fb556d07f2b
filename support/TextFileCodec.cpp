#include "support/TextFileCodec.h"

#include "support/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace {

int lastDetected = TextFileCodec::kNoText;

constexpr QStringView kCrLf = u"\r\n";

// Closes an iconv descriptor on every path out of a conversion.
class IconvHandle
{
public:
    IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~IconvHandle()
    {
        if (valid())
            iconv_close(cd_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// The iconv name of a Windows code-page number. 0 (the ANSI code page) and 2 (the Mac code
// page) are Shift-JIS on the Japanese systems these files come from.
QByteArray iconvName(int codePage)
{
    switch (codePage) {
    case 0:
    case TextFileCodec::kJapaneseUndecided:
    case TextFileCodec::kShiftJis:
        return "CP932";
    case TextFileCodec::kEucJp:
        return "EUC-JP";
    case TextFileCodec::kIso2022Jp:
        return "ISO-2022-JP";
    default:
        return "CP" + QByteArray::number(codePage);
    }
}

bool isUtf8(int codePage)
{
    return codePage == TextFileCodec::kUtf8Bom || codePage == TextFileCodec::kUtf8;
}

QString decodeUtf16(QByteArrayView bytes, bool bigEndian)
{
    QString text;
    text.reserve(bytes.size() / 2 + 1);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    qsizetype i = 0;
    for (; i + 1 < bytes.size(); i += 2)
        text.append(QChar(bigEndian ? char16_t(p[i] << 8 | p[i + 1]) : char16_t(p[i + 1] << 8 | p[i])));
    if (i < bytes.size())
        text.append(QChar::ReplacementCharacter);
    return text;
}

QByteArray encodeUtf16(QStringView text, bool bigEndian)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        const char hi = char(u >> 8), lo = char(u & 0xFF);
        bytes.append(bigEndian ? hi : lo);
        bytes.append(bigEndian ? lo : hi);
    }
    return bytes;
}

QString decodeIconv(QByteArrayView bytes, int codePage)
{
    IconvHandle cd("UTF-16LE", iconvName(codePage).constData());
    if (!cd.valid())
        return QString::fromUtf8(bytes);

    QByteArray out;
    out.resize(4 * bytes.size() + 16);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    char* outPtr = out.data();
    size_t outLeft = size_t(out.size());
    const auto appendReplacement = [&](char16_t u) {
        // Each input byte yields at most one replacement, and the buffer holds four output
        // bytes per input byte, so there is always room.
        outPtr[0] = char(u & 0xFF);
        outPtr[1] = char(u >> 8);
        outPtr += 2;
        outLeft -= 2;
    };
    while (inLeft > 0) {
        if (iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft) != size_t(-1))
            break;
        if (errno == E2BIG) {
            const qsizetype used = outPtr - out.data();
            out.resize(out.size() * 2);
            outPtr = out.data() + used;
            outLeft = size_t(out.size() - used);
            continue;
        }
        // Windows maps the five bytes that Windows-1252 leaves undefined to the C1 controls
        // of the same value; everything else that does not decode becomes U+FFFD and the
        // decoding goes on with the next byte.
        const auto bad = static_cast<unsigned char>(*in);
        const bool c1 = codePage == TextFileCodec::kWestern && bad >= 0x80 && bad <= 0x9F;
        appendReplacement(c1 ? char16_t(bad) : char16_t(QChar::ReplacementCharacter));
        if (errno == EINVAL) {  // a sequence cut off by the end of the input
            inLeft = 0;
            break;
        }
        ++in;
        --inLeft;
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
    return QString(reinterpret_cast<const QChar*>(out.constData()), (outPtr - out.constData()) / 2);
}

QByteArray encodeIconv(QStringView text, int codePage)
{
    IconvHandle cd(iconvName(codePage).constData(), "UTF-16LE");
    if (!cd.valid())
        return text.toUtf8();

    const QByteArray utf16 = encodeUtf16(text, false);
    QByteArray out;
    out.resize(2 * utf16.size() + 16);
    char* in = const_cast<char*>(utf16.constData());
    size_t inLeft = size_t(utf16.size());
    char* outPtr = out.data();
    size_t outLeft = size_t(out.size());
    const auto grow = [&] {
        const qsizetype used = outPtr - out.data();
        out.resize(out.size() * 2 + 16);
        outPtr = out.data() + used;
        outLeft = size_t(out.size() - used);
    };
    // Returning to the initial shift state writes ISO-2022-JP's closing escape sequence.
    const auto resetShift = [&] {
        while (iconv(cd.get(), nullptr, nullptr, &outPtr, &outLeft) == size_t(-1) && errno == E2BIG)
            grow();
    };
    while (inLeft > 0) {
        if (iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft) != size_t(-1))
            break;
        if (errno == E2BIG) {
            grow();
            continue;
        }
        // A character the code page cannot hold (or a lone surrogate) is written as '?',
        // as Windows does; a surrogate pair is one character.
        resetShift();
        if (outLeft < 1)
            grow();
        *outPtr++ = '?';
        --outLeft;
        size_t skip = 2;
        if (inLeft >= 4) {
            const char16_t first = char16_t(uchar(in[0]) | uchar(in[1]) << 8);
            const char16_t second = char16_t(uchar(in[2]) | uchar(in[3]) << 8);
            if (QChar::isHighSurrogate(first) && QChar::isLowSurrogate(second))
                skip = 4;
        }
        skip = std::min(skip, inLeft);
        in += skip;
        inLeft -= skip;
    }
    resetShift();
    out.resize(outPtr - out.data());
    return out;
}

// Lines as the list files know them: breaks are CR LF, CR or LF, and a break at the very
// end closes the last line rather than starting an empty one.
QList<QStringView> splitLines(QStringView text)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = text[i];
        if (ch != u'\r' && ch != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (ch == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QString joinLines(QStringView text, QStringView lineBreak)
{
    QString joined;
    joined.reserve(text.size() + text.size() / 16 + lineBreak.size());
    for (const QStringView line : splitLines(text)) {
        joined.append(line);
        joined.append(lineBreak);
    }
    return joined;
}

QByteArray byteOrderMark(int codePage)
{
    switch (codePage) {
    case TextFileCodec::kUtf8Bom:
        return QByteArray("\xEF\xBB\xBF", 3);
    case TextFileCodec::kUtf16Le:
        return QByteArray("\xFF\xFE", 2);
    case TextFileCodec::kUtf16Be:
        return QByteArray("\xFE\xFF", 2);
    default:
        return {};
    }
}


}  // namespace

int TextFileCodec::detectCodePage(QByteArrayView bytes, qsizetype count)
{
    const qsizetype n = std::min({count, bytes.size(), kExaminationLimit});
    const auto at = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const auto decide = [](int verdict) {
        lastDetected = verdict;
        return verdict;
    };

    if (n <= 0)
        return decide(kNoText);
    if (n >= 3 && at(0) == 0xFF && at(1) == 0xFE)
        return decide(kUtf16Le);
    if (n >= 3 && at(0) == 0xFE && at(1) == 0xFF)
        return decide(kUtf16Be);
    if (n >= 4 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF)
        return decide(kUtf8Bom);

    // Every step reads at most the byte after next, so the last two examined bytes never
    // start a step; a double-byte character sitting there is not seen.
    int verdict = kWestern;
    qsizetype p = 0;
    while (p < n - 2 && (verdict == kWestern || verdict == kJapaneseUndecided)) {
        const unsigned char b = at(p);
        const unsigned char c = at(p + 1);
        if (b == 0x1B) {
            if (c == 0x24 && (at(p + 2) == 0x42 || at(p + 2) == 0x40))
                verdict = kIso2022Jp;
            p += c == 0x24 ? 3 : 2;
        } else if (b <= 0x07 || b == 0xFF) {
            verdict = kNoText;
            p += 1;
        } else if (b <= 0x7F || b == 0x80 || b == 0xA0) {
            p += 1;
        } else if (b == 0x8E) {
            if ((c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xA0) || (c >= 0xE0 && c <= 0xFC))
                verdict = kShiftJis;
            else if (c >= 0xA1 && c <= 0xDF)
                verdict = kJapaneseUndecided;
            p += 2;
        } else if (b <= 0x9F) {
            verdict = kShiftJis;
            p += 1;
        } else if (b <= 0xDF) {  // 0xA1 to 0xDF
            if (c >= 0xE0 && c <= 0xFE)
                verdict = kEucJp;
            else if (c >= 0xA1 && c <= 0xDF)
                verdict = kJapaneseUndecided;
            else if (c <= 0x9F)
                verdict = kShiftJis;
            p += 2;
        } else if (b <= 0xEF) {
            if ((c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xA0))
                verdict = kShiftJis;
            else if (c == 0xFD || c == 0xFE)
                verdict = kEucJp;
            else if (c >= 0xA1 && c <= 0xFC)
                verdict = kJapaneseUndecided;
            p += 2;
        } else {  // 0xF0 to 0xFE
            verdict = kEucJp;
            p += 1;
        }
    }

    // Japanese UTF-8 without a mark looks like double-byte text to the scan above; only
    // the first non-ASCII byte is judged, as a three-byte sequence of the BMP's CJK range.
    if (verdict == kJapaneseUndecided || verdict == kShiftJis || verdict == kEucJp) {
        for (qsizetype k = 0; k < n - 4; ++k) {
            const unsigned char b = at(k);
            if (b <= 0x7F)
                continue;
            const auto cont = [&](qsizetype i, unsigned char lo) { return at(i) >= lo && at(i) <= 0xBF; };
            if ((b == 0xE0 && cont(k + 1, 0xA0) && cont(k + 2, 0x80))
                || (b >= 0xE1 && b <= 0xEF && cont(k + 1, 0x80) && cont(k + 2, 0x80)))
                verdict = kUtf8;
            break;
        }
    }
    return decide(verdict);
}

int TextFileCodec::lastDetectedCodePage()
{
    return lastDetected;
}

QString TextFileCodec::decode(QByteArrayView bytes, int codePage)
{
    if (isUtf8(codePage)) {
        // The caller has dealt with the file's own mark; a second one is text (U+FEFF).
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        return utf8.decode(bytes);
    }
    if (codePage == kUtf16Le || codePage == kUtf16Be)
        return decodeUtf16(bytes, codePage == kUtf16Be);
    return decodeIconv(bytes, codePage);
}

QByteArray TextFileCodec::encode(QStringView text, int codePage)
{
    if (isUtf8(codePage))
        return text.toUtf8();
    if (codePage == kUtf16Le || codePage == kUtf16Be)
        return encodeUtf16(text, codePage == kUtf16Be);
    return encodeIconv(text, codePage);
}

QString TextFileCodec::loadText(QByteArrayView bytes)
{
    const int codePage = detectCodePage(bytes, kExaminationLimit);
    if (codePage <= 0)
        return {};
    const QByteArray mark = byteOrderMark(codePage);
    if (!mark.isEmpty() && bytes.startsWith(mark))
        bytes = bytes.sliced(mark.size());
    return joinLines(decode(bytes, codePage), kCrLf);
}

QByteArray TextFileCodec::saveText(const QString& text, int codePage, QStringView lineBreak)
{
    return byteOrderMark(codePage) + encode(joinLines(text, lineBreak), codePage);
}

bool TextFileCodec::upgradeLegacyText(QByteArray& bytes)
{
    if (detectCodePage(bytes, kExaminationLimit) != kShiftJis)
        return false;

    // Read again as the system ANSI code page unless a byte-order mark says otherwise.
    int readAs = kShiftJis;
    for (const int withMark : {kUtf8Bom, kUtf16Le, kUtf16Be}) {
        if (bytes.startsWith(byteOrderMark(withMark))) {
            readAs = withMark;
            break;
        }
    }
    const QByteArray mark = byteOrderMark(readAs);
    const QString text = decode(QByteArrayView(bytes).sliced(mark.size()), readAs);
    bytes = saveText(text, kUtf8Bom);
    return true;
}

Result<QString> TextFileCodec::loadTextFile(const QString& fileName)
{
    const Result<QByteArray> bytes = readWholeFile(fileName);
    if (!bytes) {
        lastDetected = kNoText;
        return bytes.error();
    }
    return loadText(*bytes);
}

Status TextFileCodec::saveTextFile(const QString& fileName, const QString& text, int codePage, QStringView lineBreak)
{
    return writeFileAtomically(fileName, saveText(text, codePage, lineBreak));
}

bool TextFileCodec::isLegacyTextFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return detectCodePage(file.read(kExaminationLimit), kExaminationLimit) == kShiftJis;
}

Result<bool> TextFileCodec::upgradeLegacyTextFile(const QString& fileName)
{
    if (!QFileInfo::exists(fileName))
        return false;
    Result<QByteArray> bytes = readWholeFile(fileName);
    if (!bytes)
        return bytes.error();
    if (!upgradeLegacyText(*bytes))
        return false;
    if (const Status written = writeFileAtomically(fileName, *bytes); !written)
        return written.error();
    return true;
}
