/*
 * Converts, escapes and parses the text the service exchanges with its clients. Form bodies are
 * split by splitForm and decoded by percentDecode, then turned from CP932 into UTF-8 through the
 * iconv wrapper convert; text sent back goes through utf8ToShiftJis or the HTML and JSON escapes.
 * The views returned by trimmed and split point into the caller's text and live only as long as it
 * does.
 */
#include "server/WebText.h"

#include <array>
#include <charconv>
#include <cstdio>

#include <cerrno>
#include <iconv.h>

namespace {

// -1 for any character that is not a hex digit, which lets percentDecode keep a "%" that starts no
// escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One conversion with glibc iconv; with `replace`, an input sequence the
// target lacks becomes `replacement` and conversion goes on.
std::optional<std::string> convert(const char* to, const char* from, std::string_view input, bool replace,
                                   std::string_view replacement)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out;
    std::array<char, 4096> buffer{};
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    bool ok = true;
    // Each call fills the 4096-byte buffer at most; whatever it produced is appended before the
    // error is looked at, and E2BIG only means the buffer filled, so the next pass simply starts a
    // fresh one.
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), buffer.size() - outLeft);
        if (rc != static_cast<std::size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EINVAL is a sequence cut off at the end of the input, which no replacement can mend, so
        // it fails even with replace; EILSEQ without replace fails too.
        if (!replace || errno == EINVAL) {
            ok = false;
            break;
        }
        // EILSEQ: skip one UTF-8 character of the input.
        std::size_t skip = 1;
        // Skips the lead byte and every following 10xxxxxx continuation byte, so one replacement
        // stands for a whole multi-byte character.
        while (skip < inLeft && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80)
            ++skip;
        in += skip;
        inLeft -= skip;
        out += replacement;
    }
    if (ok) {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        // A call with no input writes any closing shift sequence the target encoding needs.
        iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buffer.data(), buffer.size() - outLeft);
    }
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    return out;
}

} // namespace

namespace WebText {

std::string percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must be present: "a%4" and a trailing "%" are copied as they are, while
        // "%41" becomes the byte 4 * 16 + 1 = 0x41.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::vector<FormField> splitForm(std::string_view body)
{
    std::vector<FormField> fields;
    if (body.empty())
        return fields;
    // "a=1&b" gives key "a" with value "1", then key "b" without a value; a trailing "&" adds one
    // empty field, and "x=a=b" keeps "a=b" as the value.
    for (;;) {
        const std::size_t amp = body.find('&');
        const std::string_view piece = body.substr(0, amp);
        FormField field;
        const std::size_t eq = piece.find('=');
        field.key = std::string(piece.substr(0, eq));
        if (eq != std::string_view::npos) {
            field.value = std::string(piece.substr(eq + 1));
            field.hasValue = true;
        }
        fields.push_back(std::move(field));
        if (amp == std::string_view::npos)
            return fields;
        body.remove_prefix(amp + 1);
    }
}

std::optional<std::string> shiftJisToUtf8(std::string_view bytes)
{
    return convert("UTF-8", "CP932", bytes, false, {});
}

std::string utf8ToShiftJis(std::string_view text)
{
    // A failed conversion, including an encoding iconv cannot open, gives an empty string rather
    // than partial text.
    return convert("CP932", "UTF-8", text, true, "?").value_or(std::string());
}

std::string htmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // Both quote kinds are escaped so the result can also stand inside an attribute value.
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string pageStart(std::string_view title, std::string_view style)
{
    std::string html = "<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"utf-8\"><title>";
    html += title;
    html += "</title><style>";
    html += style;
    html += "</style></head>\n<body>\n<h1>";
    html += title;
    html += "</h1>\n";
    return html;
}

std::string jsonEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || c == '<' || c == '>' || c == '&') {
            // "<" and ">" escaped too, so that the text never closes a script element it is embedded in.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

std::string_view trimmed(std::string_view text)
{
    // Works on bytes, so the bytes of a multi-byte UTF-8 character, all 0x80 or above, are never
    // removed.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20)
        text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return pieces;
        text.remove_prefix(at + 1);
    }
}

std::optional<std::uint64_t> parseNumber(std::string_view text, std::uint64_t max)
{
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars reports a value past 64 bits as an error, and ptr != end turns away trailing text
    // such as "12a".
    if (text.empty() || ec != std::errc() || ptr != end || value > max)
        return std::nullopt;
    return value;
}

std::optional<int> parseStatus(std::string_view text)
{
    // "404" gives 404; "199" fails here and "600" fails inside parseNumber.
    const auto value = parseNumber(text, 599);
    if (!value || *value < 200)
        return std::nullopt;
    return static_cast<int>(*value);
}

} // namespace WebText
