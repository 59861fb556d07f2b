/*
 * Drives the running server's message board over HTTP. Posts go to the registration path as
 * Shift-JIS form bodies, and the board page is fetched to see what was stored. The Board fixture
 * shares the suite's server; it turns the post interval off before each test and calls the reset
 * control after it. The duplicate and storage tests start servers of their own, so earlier posts
 * from the same address and a data folder of their own do not interfere. Replies are decoded from
 * Shift-JIS before the expected messages are searched for.
 */
#include "server/KestrinServer.h"
#include "server/WebText.h"
#include "tests/server/Fetch.h"
#include "tests/testsupport/ServerSuite.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace {

const char* const kBoardPost = "/.cgi-bin/kestrine/regist_kestrin_regreg.cgi";
const char* const kBoardPage = "/.cgi-bin/kestrine/joyful.cgi";

// Every byte of the Shift-JIS text as a "%XX" escape but letters and digits,
// which a client may equally send unchanged.
std::string formValue(const std::string& utf8)
{
    std::string out;
    for (const char c : WebText::utf8ToShiftJis(utf8)) {
        // The cast to unsigned char keeps isalnum defined for bytes above 0x7F. In the default C
        // locale those bytes are never alphanumeric, so every byte of a multibyte character is
        // escaped.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte)) {
            out += c;
        } else {
            // Three characters plus the terminating NUL. %02X prints the byte as two uppercase hex
            // digits, e.g. 0x0D as "%0D".
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            out += escape;
        }
    }
    return out;
}

std::string boardBody(const std::string& name, const std::string& comment)
{
    // The subject is a fixed, already escaped value. The empty email and password fields and the
    // colour are sent as a browser form would send them.
    return "mode=regist&name=" + formValue(name) + "&email=&sub=%91%AA%92%E8%8C%8B%89%CA&comment="
        + formValue(comment) + "&pwd=&color=000000&";
}

std::string replyText(const FetchResult& result)
{
    // A fixed marker instead of an empty string shows up in failure messages when the body is not
    // valid Shift-JIS.
    return WebText::shiftJisToUtf8(result.body).value_or("<not Shift-JIS>");
}

class Board : public ServerSuite
{
protected:
    // With a zero interval, several posts from the same loopback address in one test are not
    // refused as too quick. The ASSERT aborts the test if a control call fails.
    void SetUp() override { ASSERT_TRUE(server->control("/_control/postinterval", "0")); }
    void TearDown() override { ASSERT_TRUE(server->control("/_control/reset", "")); }

    static std::string url(const std::string& path, bool v6 = false)
    {
        const QString p = QString::fromStdString(path);
        return (v6 ? server->http6Url(p) : server->httpUrl(p)).toStdString();
    }
    static FetchResult post(const std::string& body, bool v6 = false)
    {
        FetchOptions options;
        // fetch reads the body through this pointer, so the body must live until fetch returns,
        // which the parameter reference does.
        options.postBody = &body;
        return fetch(url(kBoardPost, v6), options);
    }
    static std::string page(const std::string& query = "")
    {
        // kBoardPage + query yields a std::string, so a query such as "?page=2" is appended to the
        // path.
        return fetch(url(kBoardPage + query)).body;
    }
};

TEST_F(Board, PostAnswersInShiftJisAndShowsEscapedNewestFirst)
{
    const FetchResult first = post(boardBody("KT&Co", "東京 一回目\r\n<script>alert(1)</script>"));
    EXPECT_EQ(first.status, 200);
    EXPECT_TRUE(first.headers.find("charset=Shift_JIS") != std::string::npos) << first.headers;
    EXPECT_NE(replyText(first).find("投稿は正常に処理されました"), std::string::npos) << replyText(first);
    EXPECT_EQ(replyText(post(boardBody("二人目", "二回目"))).find("投稿は正常に処理されました") != std::string::npos,
              true);

    const std::string html = page();
    // The comment's tag must arrive escaped. The ampersand in the name, sent as an escape by
    // formValue, must show as &amp;.
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(html.find("KT&amp;Co"), std::string::npos);
    EXPECT_NE(html.find("測定結果"), std::string::npos);
    EXPECT_LT(html.find("二回目"), html.find("一回目")) << "newest first";
}

TEST_F(Board, RefusalsSaveNothing)
{
    struct Case
    {
        const char* what;
        std::string body;
        const char* reply;
    };
    // 70 KiB of comment stays below the request-body cap and is refused by the board itself;
    // farTooLarge is stopped by the cap. Both give the same reply.
    const std::string tooLarge = boardBody("大きい", std::string(70 * 1024, 'x'));
    // Beyond the server's cap on any request body (1 MiB).
    const std::string farTooLarge = boardBody("大きい", std::string(3 * 1024 * 1024, 'x'));
    // Every refusal still answers 200 with a message. A whitespace-only name counts as blank, and
    // a lone "%82" byte fails the Shift-JIS decode.
    const Case cases[] = {
        {"no mode", "name=a&comment=b&", "不正なアクセスです"},
        {"another mode", "mode=admin&name=a&comment=b&", "不正なアクセスです"},
        {"blank name", boardBody(" \t", "本文"), "不正なアクセスです"},
        {"no comment", "mode=regist&name=a&email=&sub=&pwd=&color=000000&", "不正なアクセスです"},
        {"not Shift-JIS", "mode=regist&name=%82&comment=abc&", "不正なアクセスです"},
        {"empty body", "", "不正なアクセスです"},
        {"too large", tooLarge, "投稿量が大きすぎます"},
        {"far too large", farTooLarge, "投稿量が大きすぎます"},
    };
    const std::string before = page();
    for (const Case& c : cases) {
        const FetchResult result = post(c.body);
        EXPECT_EQ(result.status, 200) << c.what;
        EXPECT_NE(replyText(result).find(c.reply), std::string::npos) << c.what << ": " << replyText(result);
        EXPECT_EQ(replyText(result).find("投稿は正常に処理されました"), std::string::npos) << c.what;
    }
    // The board page must be exactly what it was before the refused posts.
    EXPECT_EQ(page(), before);
}

TEST(BoardRules, DuplicateAndTooQuickPosts)
{
    // A server of its own: the other tests' posts came from this address too.
    LocalServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    const auto post = [&server](const std::string& body, bool v6 = false) {
        FetchOptions options;
        options.postBody = &body;
        const QString path = QString::fromLatin1(kBoardPost);
        return replyText(fetch((v6 ? server.http6Url(path) : server.httpUrl(path)).toStdString(), options));
    };
    const std::string body = boardBody("重複さん", "同じ本文");
    // No interval is set on this server, so its default applies. The identical second post is
    // reported as a duplicate, and a different text right after it is refused as too quick and not
    // stored.
    EXPECT_NE(post(body).find("投稿は正常に処理されました"), std::string::npos);
    EXPECT_NE(post(body).find("重複投稿のため処理を中断しました"), std::string::npos);
    EXPECT_NE(post(boardBody("重複さん", "違う本文")).find("連続投稿はもうしばらく時間をおいて下さい"),
              std::string::npos);
    EXPECT_EQ(fetch(server.httpUrl(kBoardPage).toStdString()).body.find("違う本文"), std::string::npos);

    // The rule belongs to the peer's address, not to the name.
    if (!LocalServer::ipv6LoopbackAvailable()) {
        std::cout << "[   INFO   ] no IPv6 loopback (::1) here: second address not checked\n";
        return;
    }
    // A post from ::1 is accepted at once, even though its name and text match the refused one.
    EXPECT_NE(post(boardBody("重複さん", "違う本文"), true).find("投稿は正常に処理されました"), std::string::npos);
}

TEST_F(Board, PlusAndPercentArriveAsSent)
{
    // "+" is no blank here, and an escape the client kept ("%41") is a byte.
    EXPECT_NE(replyText(post("mode=regist&name=a+b=c&comment=%41%2541+&")).find("投稿は正常に処理されました"),
              std::string::npos);
    // The value is split only at the first "=", so "a+b=c" is the whole name. "%25" decodes once
    // to "%", and the "41" after it stays text, giving "A%41+".
    EXPECT_NE(page().find("a+b=c"), std::string::npos);
    EXPECT_NE(page().find("A%41+"), std::string::npos);
}

TEST_F(Board, ForcedReplyIsSentOnceAndStoresNothing)
{
    // The forced reply replaces the answer to the next post only. The second control call below
    // forces a 503 status the same way.
    ASSERT_TRUE(server->control("/_control/boardreply", "<p>ERROR ! 何か</p>"));
    const FetchResult forced = post(boardBody("強制", "強制された返事"));
    EXPECT_EQ(replyText(forced), "<p>ERROR ! 何か</p>");
    ASSERT_TRUE(server->control("/_control/boardreply?status=503", "busy"));
    EXPECT_EQ(post(boardBody("強制", "強制された返事")).status, 503);
    // Neither forced post was stored, which is why the same text is accepted afterwards as new
    // rather than as a duplicate.
    EXPECT_EQ(page().find("強制された返事"), std::string::npos);
    EXPECT_NE(replyText(post(boardBody("強制", "強制された返事"))).find("投稿は正常に処理されました"),
              std::string::npos);
    // The control call refuses a status outside the HTTP range.
    EXPECT_FALSE(server->control("/_control/boardreply?status=99", "x"));
}

TEST_F(Board, PagesHoldTwentyPosts)
{
    for (int i = 0; i < 25; ++i)
        ASSERT_EQ(post(boardBody("頁", "頁の投稿 " + std::to_string(i) + "番")).status, 200);
    // Newest first, page 1 holds posts 24 down to 5 and page 2 holds the rest. The space in "頁の投稿
    // 4番" keeps 14 and 24 from matching.
    const std::string first = page();
    EXPECT_NE(first.find("頁の投稿 24番"), std::string::npos);
    EXPECT_EQ(first.find("頁の投稿 4番"), std::string::npos);
    EXPECT_NE(first.find("joyful.cgi?page=2"), std::string::npos);
    EXPECT_NE(page("?page=2").find("頁の投稿 4番"), std::string::npos);
    // A page number that is not a number still yields a rendered page with its heading.
    EXPECT_NE(page("?page=x").find("<h1>"), std::string::npos);
}

// The name and the subject a user sends show on the page as text.
TEST_F(Board, NameAndSubjectShowAsText)
{
    const std::string body = "mode=regist&name=" + formValue("<b>&\"'name") + "&email=&sub=" + formValue("<b>&\"'subject")
        + "&comment=" + formValue("名前と題名") + "&pwd=&color=000000&";
    ASSERT_NE(replyText(post(body)).find("投稿は正常に処理されました"), std::string::npos);
    const std::string html = page();
    // Both kinds of quote are escaped too, the single quote as &#39;.
    EXPECT_NE(html.find("<span class=\"name\">&lt;b&gt;&amp;&quot;&#39;name</span>"), std::string::npos);
    EXPECT_NE(html.find("<span class=\"subject\">&lt;b&gt;&amp;&quot;&#39;subject</span>"), std::string::npos);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
}

TEST(BoardStorage, PostsSurviveRestartAndKill)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    LocalServer server;
    // setDataDir comes before start, so the board writes to the temporary folder and each restart
    // reads the same posts back.
    server.setDataDir(data.path());
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    ASSERT_TRUE(server.control("/_control/postinterval", "0"));
    const auto postTo = [&server](const std::string& comment) {
        const std::string body = boardBody("残る", comment);
        FetchOptions options;
        options.postBody = &body;
        return WebText::shiftJisToUtf8(fetch(server.httpUrl(kBoardPost).toStdString(), options).body).value_or("");
    };
    const auto boardPage = [&server] { return fetch(server.httpUrl(kBoardPage).toStdString()).body; };
    EXPECT_NE(postTo("止める前").find("投稿は正常に処理されました"), std::string::npos);
    server.stop();
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    // The interval is set again after the restart; the test does not rely on the setting surviving
    // a stop.
    ASSERT_TRUE(server.control("/_control/postinterval", "0"));
    EXPECT_NE(boardPage().find("止める前"), std::string::npos);
    EXPECT_NE(postTo("殺す前").find("投稿は正常に処理されました"), std::string::npos);
    // kill ends the process without a clean stop, so the post made just before must already be on
    // disk.
    server.kill();
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    EXPECT_NE(boardPage().find("殺す前"), std::string::npos);
    // No interval was set after the kill, and the same comment is still recognised as a duplicate,
    // so the duplicate record survived too.
    EXPECT_NE(postTo("殺す前").find("重複投稿のため処理を中断しました"), std::string::npos);
}

} // namespace
