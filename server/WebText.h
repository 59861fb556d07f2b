#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Text handling shared by the board and the ranking: the clients send
// form bodies whose values are Shift-JIS bytes in percent escapes, and
// everything shown on a page passes through the escapes below.
namespace WebText {

// "%XX" (two hex digits, either case) becomes that byte; everything else,
// "+" and a lone "%" included, is kept as it is: the clients never send a
// blank as "+".
std::string percentDecode(std::string_view text);

struct FormField
{
    std::string key;   // still percent-encoded
    std::string value; // still percent-encoded
    bool hasValue = false; // false for a stray piece without "="
};

// Splits a form body at every "&" and each piece at its first "=".
std::vector<FormField> splitForm(std::string_view body);

// Shift-JIS (code page 932) bytes to UTF-8; nullopt for bytes that are not
// valid Shift-JIS.
std::optional<std::string> shiftJisToUtf8(std::string_view bytes);
// UTF-8 to Shift-JIS; a character Shift-JIS lacks becomes "?".
std::string utf8ToShiftJis(std::string_view text);

std::string htmlEscape(std::string_view text);
// The start of one of the service's UTF-8 pages, up to and with its heading
// (the title again); title and style are the page's own, not escaped.
std::string pageStart(std::string_view title, std::string_view style);
// The contents of a JSON string, without the quotes.
std::string jsonEscape(std::string_view text);

// Removes characters up to U+0020 at both ends (U+3000 stays).
std::string_view trimmed(std::string_view text);

// The pieces of text between the separators, empty ones included: "a,,b" gives "a", "", "b";
// "" gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char separator);

// The whole text as decimal digits, at most max; nullopt for anything else
// (empty, signed, blanks, too large). The default max fits a signed 64-bit
// number, which is what HTTP clients keep lengths in.
std::optional<std::uint64_t> parseNumber(std::string_view text,
                                         std::uint64_t max = std::numeric_limits<std::int64_t>::max());
// A final status, 200 to 599: an interim (1xx) answer would leave the client
// waiting for another.
std::optional<int> parseStatus(std::string_view text);

} // namespace WebText
