/*
 * Percent-encodes form values character by character. An existing "%XX" triplet is copied as it
 * is. Printable ASCII outside a fixed set of fourteen characters passes unchanged. Every other
 * character is encoded to Shift-JIS, and each of its bytes is written as "%XX" in uppercase hex.
 */
#include "posting/FormValueEncode.h"

#include "support/TextFileCodec.h"

namespace {

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool passesUnchanged(char16_t c)
{
    // Only 0x21 to 0x7F can pass, so a blank (0x20) is always encoded, as "%20".
    if (c < 0x21 || c > 0x7F)
        return false;
    static constexpr char16_t unsafe[] = u"*<>#%\"{}|\\^[]`";
    // The range-for also visits the array's terminating NUL, which the zero test skips.
    for (const char16_t u : unsafe) {
        if (u != 0 && u == c)
            return false;
    }
    return true;
}

// One character: a single UTF-16 unit, or a surrogate pair.
qsizetype characterLength(QStringView text, qsizetype pos)
{
    if (text.at(pos).isHighSurrogate() && pos + 1 < text.size() && text.at(pos + 1).isLowSurrogate())
        return 2;
    return 1;
}

} // namespace

QByteArray formValueEncode(QStringView text)
{
    QByteArray out;
    out.reserve(text.size() * 3);
    for (qsizetype pos = 0; pos < text.size();) {
        const QChar c = text.at(pos);
        // Three units are needed: "%41" is copied as "%41", while "%4G" or a trailing "%4" escapes
        // the "%" as "%25".
        if (c == u'%' && pos + 2 < text.size() && isHexDigit(text.at(pos + 1)) && isHexDigit(text.at(pos + 2))) {
            out += text.sliced(pos, 3).toLatin1();
            pos += 3;
            continue;
        }
        if (passesUnchanged(c.unicode())) {
            out += static_cast<char>(c.unicode());
            ++pos;
            continue;
        }
        // A surrogate pair is encoded as one character, so the codec never sees half of a pair.
        const qsizetype length = characterLength(text, pos);
        // The codec writes "?" for what Shift-JIS cannot hold, which is the byte wanted here.
        const QByteArray bytes = TextFileCodec::encode(text.sliced(pos, length), TextFileCodec::kShiftJis);
        for (const char byte : bytes) {
            out += '%';
            // A byte is padded to two digits, for example 0x0A becomes "0A".
            out += QByteArray::number(static_cast<unsigned char>(byte), 16).rightJustified(2, '0').toUpper();
        }
        pos += length;
    }
    return out;
}

QByteArray formValueEncodeWithAmpersand(QStringView text)
{
    return formValueEncode(text).replace('&', "%26");
}

QString toShiftJisRepertoire(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype pos = 0; pos < text.size();) {
        const qsizetype length = characterLength(text, pos);
        const QStringView character = text.sliced(pos, length);
        if (character.at(0).unicode() < 0x80) {
            out += character;
        } else {
            const QByteArray bytes = TextFileCodec::encode(character, TextFileCodec::kShiftJis);
            // An encoded result of exactly "?" marks a character Shift-JIS lacks. Characters below
            // 0x80 never reach the codec.
            out += bytes == "?" ? QStringView(u"?") : character;
        }
        pos += length;
    }
    return out;
}
