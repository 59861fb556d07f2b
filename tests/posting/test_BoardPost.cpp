/*
 * Tests the board posting helpers: form value encoding, the message and request bodies built from
 * postingtest::sampleContent, the reading of the board's and the ranking server's replies, the
 * board directory and the post file on disk. Content flows from sampleContent through
 * BoardPost::message into requestBody, so the expected encoded bytes depend on kHead's layout and
 * on Shift-JIS encoding. Replies are given to judgeReply as Shift-JIS bytes through TextFileCodec,
 * because it searches for its phrases in those bytes.
 */
#include "posting/BoardPost.h"
#include "posting/FormValueEncode.h"

#include "PostingTestForm.h"

#include "support/TextFileCodec.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The listed punctuation, letters and digits stay as they are; blanks, controls and the other
// symbols become %XX. A '%' is kept only when two hex digits follow, so "%41" survives while
// "%zz", "100%" and "%4" get "%25". Other text is converted to Shift-JIS bytes and escaped, and a
// character outside Shift-JIS, such as "é" or an emoji, becomes "?" (%3F). DEL (0x7F) passes
// through raw.
TEST(FormValueEncode, Table)
{
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"", ""},
        {u"abcXYZ019", "abcXYZ019"},
        {u"&=+?/:;,'()!$@~", "&=+?/:;,'()!$@~"},
        {u"a b", "a%20b"},
        {u"*<>#\"{}|\\^[]`", "%2A%3C%3E%23%22%7B%7D%7C%5C%5E%5B%5D%60"},
        {u"%41%4a%4A", "%41%4a%4A"},
        {u"%zz", "%25zz"},
        {u"100%", "100%25"},
        {u"%4", "%254"},
        {u"東京", "%93%8C%8B%9E"},
        {u"2022/07/07 (木) 21:05:33", "2022/07/07%20(%96%D8)%2021:05:33"},
        {u"測定結果", "%91%AA%92%E8%8C%8B%89%CA"},
        {u"a\r\nb\tc", "a%0D%0Ab%09c"},
        {u"　", "%81%40"},
        {u"ｶ", "%B6"},
        {u"\u007F", "\x7F"},
        {u"é", "%3F"},
        {u"\U0001F600x", "%3Fx"},
        {u"[2001:db8::1]", "%5B2001:db8::1%5D"},
    };
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(formValueEncode(QStringView(text)), QByteArray(encoded)) << QString::fromUtf16(text).toStdString();
    // The plain encoder keeps '&'; this variant turns it into %26, as the name and pwd fields of
    // requestBody show.
    EXPECT_EQ(formValueEncodeWithAmpersand(u"KT&Co"), "KT%26Co");
    // Characters outside Shift-JIS become '?'; the result is still a QString, not bytes.
    EXPECT_EQ(toShiftJisRepertoire(u"aé東\U0001F600"), QStringLiteral("a?東?"));
}

// The expected message for sampleContent: the program line, the entries, the result, each line
// ended with CRLF, and a closing blank line. The Kbps figure gains a thousands separator
// (81234.567 becomes 81,234.567), while the file size does not.
const QString kHead = QStringLiteral(
    "Kestrin 64bit Ver1.55.0.0\r\n"
    "///////////////////////////////////////////////////\r\n"
    "　回線の種類： FTTH(1G) (光ファイバー)\r\n"
    "　速度のプラン： 1G\r\n"
    "　回線業者： フレッツ・光ネクスト\r\n"
    "　プロバイダ： A&B\r\n"
    "　県名： 東京\r\n"
    "----------------------------------------------------\r\n"
    "　測定日時： 2022/07/07 (木) 21:05:33\r\n"
    "　測定IPバージョン： IPv4\r\n"
    "　測定場所： 192.0.2.10\r\n"
    "　ファイルサイズ： 31457280 バイト\r\n"
    "　回線速度(Kbps)： 81,234.567 Kbps\r\n"
    "　回線速度(Mbps)： 79.331 Mbps\r\n"
    "　測定保存タイプ： メモリ\r\n"
    "////////////////////////////////////////////////////\r\n"
    "\r\n");

// Environment lines that are blank after trimming are dropped, LF and CRLF both become CRLF, a
// line's leading tab is kept, and a blank line separates the environment from the comment. When
// the environment is all blank, the comment follows kHead directly, and the comment's trailing LF
// becomes a trailing CRLF.
TEST(BoardMessage, LineByLine)
{
    BoardPost::Content content = postingtest::sampleContent();
    EXPECT_EQ(BoardPost::message(content), kHead) << "no environment, no comment";

    content.environmentText = QStringLiteral("ＯＳ： Linux\n  \n\tCPU： x\r\n");
    content.comment = QStringLiteral("one\ntwo");
    EXPECT_EQ(BoardPost::message(content), kHead + QStringLiteral("ＯＳ： Linux\r\n\tCPU： x\r\n\r\none\r\ntwo"));

    content.environmentText = QStringLiteral(" \r\n\t");
    content.comment = QStringLiteral("end\n");
    EXPECT_EQ(BoardPost::message(content), kHead + QStringLiteral("end\r\n"));
}

// The expected line has two blanks after the program name where sampleContent's line has one, and
// the edition text " Portable" sits between the word size and "Ver".
TEST(BoardMessage, ProgramLine)
{
    EXPECT_EQ(BoardPost::programLine(QStringLiteral("KestrinToukou(マルチセッション)"), QStringLiteral(" Portable"),
                                     QStringLiteral("1.55.0.0")),
              u"Kestrin  64bit Portable Ver1.55.0.0");
}

// The body starts with mode, name, an empty email and a fixed subject, carries the message as the
// comment field, and ends with pwd, color and a trailing '&'. Inside the comment, "%41" survives,
// "%zz" becomes "%25zz", "ü" becomes "?", and the provider's '&' is escaped.
TEST(BoardRequest, BodyPieces)
{
    BoardPost::Content content = postingtest::sampleContent();
    content.comment = QStringLiteral("a%41%zz\nü");
    const QByteArray body = BoardPost::requestBody(content);
    EXPECT_TRUE(body.startsWith("mode=regist&name=KT%26Co%20=+&email=&sub=%91%AA%92%E8%8C%8B%89%CA&comment=Kestrin%2064bit%20Ver1.55.0.0%0D%0A"));
    EXPECT_TRUE(body.endsWith("%0D%0A%0D%0Aa%41%25zz%0D%0A?&pwd=p%26w&color=000000&")) << body.right(80).toStdString();
    EXPECT_TRUE(body.contains("%81%40%83%76%83%8D%83%6F%83%43%83%5F%81%46%20A%26B%0D%0A")) << "the provider's & inside the comment";
    // Blanks and LFs never reach the body raw; both appear only percent-escaped.
    EXPECT_FALSE(body.contains(' '));
    EXPECT_FALSE(body.contains('\n'));
}

// Where a body holds several known phrases, the expected text shows which one is reported. A body
// with both the access error and the duplicate phrase reports the duplicate, and the success
// phrase beats "ERROR !". A status other than 200 fails even with the success phrase, and a body
// with no known phrase counts as a silent success.
TEST(BoardReply, FirstMatchingRowWins)
{
    struct Case
    {
        long status;
        const char16_t* body;
        bool success;
        BoardPost::NoticeKind notice;
        const char16_t* text;
    };
    using N = BoardPost::NoticeKind;
    const Case cases[] = {
        {500, u"投稿は正常に処理されました", false, N::Warning, u"測定結果の投稿に失敗しました。"},
        {200, u"<p>投稿は正常に処理されました ERROR !</p>", true, N::Information, u"測定結果の投稿投稿は正常に処理されました。"},
        {200, u"重複投稿のため処理を中断しました", false, N::Warning, u"重複投稿のため処理を中断しました。"},
        {200, u"不正なアクセスです 重複投稿のため処理を中断しました", false, N::Warning, u"重複投稿のため処理を中断しました。"},
        {200, u"不正なアクセスです", false, N::Warning, u"不正なアクセスです。"},
        {200, u"連続投稿はもうしばらく時間をおいて下さい", false, N::Warning, u"連続投稿はもうしばらく時間をおいて下さい。"},
        {200, u"不正な返信要求です", false, N::Warning, u"不正な返信要求です。"},
        {200, u"投稿量が大きすぎます", false, N::Warning, u"投稿量が大きすぎます。"},
        {200, u"アクセスを許可されていません", false, N::Warning, u"アクセスを許可されていません。"},
        {200, u"ERROR !", false, N::Warning, u"投稿時にエラーが発生しました。"},
        {200, u"<html>thanks</html>", true, N::None, u""},
        {200, u"", true, N::None, u""},
    };
    for (const Case& c : cases) {
        const QByteArray body = TextFileCodec::encode(QStringView(c.body), TextFileCodec::kShiftJis);
        const BoardPost::Verdict verdict = BoardPost::judgeReply(c.status, body);
        const std::string label = QString::fromUtf16(c.body).toStdString();
        EXPECT_EQ(verdict.success, c.success) << label;
        EXPECT_EQ(verdict.notice, c.notice) << label;
        EXPECT_EQ(verdict.text, QStringView(c.text)) << label;
    }
    // The texts are looked for in Shift-JIS: the same words in UTF-8 are not the board's answer.
    EXPECT_EQ(BoardPost::judgeReply(200, QStringLiteral("ERROR ! 重複投稿のため処理を中断しました").toUtf8()).text,
              u"投稿時にエラーが発生しました。");
}

// The sixteen fields come in a fixed order. The bracketed domain keeps its brackets and colons,
// and KBPS is sent without the separator the message shows.
TEST(RankingRequest, SixteenPieces)
{
    BoardPost::Content content = postingtest::sampleContent();
    content.result.domain = QStringLiteral("[2001:db8::1]");
    EXPECT_EQ(BoardPost::rankingBody(content, QStringLiteral("1.55.0.0")),
              QByteArray("NAME=KT%26Co%20=+&PASS=p%26w&SDATE=2022/07/07%20(%96%D8)%2021:05:33&KENMEI=%93%8C%8B%9E"
                         "&PGVER=1.55.0.0&PLATFORM=64bit&KAISENSYU=FTTH(1G)%20(%8C%F5%83%74%83%40%83%43%83%6F%81%5B)"
                         "&DOMAIN=[2001:db8::1]&SPDPRAN=1G&PROB=A&B&KAISENGYO=%83%74%83%8C%83%62%83%63%81%45%8C%F5%83%6C%83%4E%83%58%83%67"
                         "&FILESIZE=31457280&KBPS=81234.567&KBPSMEI=Kbps&MBPS=79.331&MBPSMEI=Mbps"));
}

// Only "OK" in upper case, after surrounding blanks, tabs and newlines are trimmed, is accepted;
// an inner blank or an extra character rejects it.
TEST(RankingReply, OnlyOkCounts)
{
    const std::pair<const char*, bool> cases[] = {
        {"OK", true}, {"OK\r\n", true}, {" \tOK\n\n", true}, {"ok", false}, {"OK!", false},
        {"", false},  {"NG", false},    {"O K", false},
    };
    for (const auto& [body, accepted] : cases)
        EXPECT_EQ(BoardPost::rankingAccepted(body), accepted) << body;
}

// No position, out-of-range 99 included, and no empty optional, changes the directory.
TEST(BoardDirectory, EveryLineKindOpensTheSameBoard)
{
    for (const std::optional<int> position : {std::optional<int>{}, std::optional<int>{0}, std::optional<int>{2},
                                              std::optional<int>{12}, std::optional<int>{17}, std::optional<int>{99}})
        EXPECT_EQ(BoardPost::boardDirectoryFor(position), u"/.cgi-bin/kestrine/");
}

// writePostFile writes the body plus CRLF and leaves the file at mode 0600, even over a leftover
// with wider permissions. removePostFiles deletes both files. Writing into a missing directory
// fails with a non-empty error detail.
TEST(PostFile, OwnerOnlyAndRemovedWithTheHeadFile)
{
    QTemporaryDir dir;
    const QString post = dir.filePath(QStringLiteral("post.txt"));
    const QString head = dir.filePath(QStringLiteral("head.txt"));
    // A leftover readable by everyone does not pass its permissions on.
    {
        QFile old(post);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    }
    ASSERT_TRUE(BoardPost::writePostFile(post, "a=b&pwd=x").ok());
    QFile file(post);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "a=b&pwd=x\r\n");
    struct stat info{};
    // The permission bits are read through POSIX stat, so only the owner's read and write bits may
    // remain.
    ASSERT_EQ(::stat(post.toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    QFile headFile(head);
    ASSERT_TRUE(headFile.open(QIODevice::WriteOnly));
    headFile.close();
    BoardPost::removePostFiles(post, head);
    EXPECT_FALSE(QFile::exists(post));
    EXPECT_FALSE(QFile::exists(head));

    const Status failed = BoardPost::writePostFile(dir.filePath(QStringLiteral("missing/post.txt")), "x");
    ASSERT_FALSE(failed.ok());
    EXPECT_FALSE(failed.error().detail.isEmpty());
}

} // namespace
