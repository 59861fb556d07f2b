#include "support/TextFileCodec.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

// "あ" in UTF-8; read as double-byte text its first pair E3 81 looks like Shift-JIS.
const QByteArray kUtf8A("\xe3\x81\x82");

// ASCII up to `leadAt`, the UTF-8 character there, and more ASCII after it.
QByteArray withLeadAt(qsizetype leadAt, qsizetype total)
{
    QByteArray bytes(leadAt, 'a');
    bytes += kUtf8A;
    bytes += QByteArray(total - bytes.size(), 'b');
    return bytes;
}

} // namespace

// The UTF-8 test judges a lead byte only at a position below n - 4 of the n examined bytes;
// at n - 4 and later the double-byte verdict stands. Both sides of the bound, for the
// examination limit and for a shorter count.
TEST(DetectCodePageBound, Utf8LeadByteAtAndBeforeTheBound)
{
    struct Case
    {
        const char* name;
        qsizetype leadAt;
        qsizetype count;
        qsizetype total;
        int expected;
    };
    constexpr qsizetype limit = TextFileCodec::kExaminationLimit;
    const Case cases[] = {
        {"one before the bound of the limit", limit - 5, limit, 600, TextFileCodec::kUtf8},
        {"at the bound of the limit", limit - 4, limit, 600, TextFileCodec::kShiftJis},
        {"at the bound of a whole file of 512", limit - 4, limit, limit, TextFileCodec::kShiftJis},
        {"one before the bound of a count", 15, 20, 40, TextFileCodec::kUtf8},
        {"at the bound of a count", 16, 20, 40, TextFileCodec::kShiftJis},
        {"at the bound of a short file", 16, 20, 20, TextFileCodec::kShiftJis},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = withLeadAt(c.leadAt, c.total);
        EXPECT_EQ(TextFileCodec::detectCodePage(bytes, c.count), c.expected) << c.name;
    }
}
