/*
 * Checks the board and ranking pages as headless Chromium renders them, against a local server
 * that each suite starts and fills in its SetUpTestSuite. BrowserSuite keeps the browser path and
 * the server in static members shared by every test of a suite. TearDownTestSuite drops the
 * server, so the next suite starts a fresh one. Without a chromium executable on the path, no
 * server is started and SetUp skips each test. renderedDom runs the browser once per call and
 * returns its serialised document, or an empty string when it does not finish.
 */
#include "server/WebText.h"
#include "tests/server/Fetch.h"
#include "tests/testsupport/LocalServer.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace {

// A suite with its own local service whose pages headless Chromium renders; skipped where Chromium
// is not installed.
class BrowserSuite : public testing::Test
{
protected:
    static void startService()
    {
        // An empty result here is what SetUp later checks to skip every test of the suite.
        browser = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (browser.isEmpty())
            return;
        server = std::make_unique<LocalServer>();
        // An ASSERT in a void function only returns from startService. The fatal failure it
        // records is what serviceUp checks, so callers stop before posting.
        ASSERT_TRUE(server->start()) << server->errorText().toStdString();
        ASSERT_TRUE(server->control("/_control/postinterval", "0"));
    }
    static bool serviceUp() { return server && !testing::Test::HasFatalFailure(); }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override
    {
        if (browser.isEmpty())
            GTEST_SKIP() << "chromium is not installed: the pages are not checked in a browser";
    }

    // The reply's body.
    static std::string post(const char* path, const std::string& body)
    {
        FetchOptions options;
        options.postBody = &body;
        return fetch(server->httpUrl(QString::fromLatin1(path)).toStdString(), options).body;
    }

    // The document as the browser built it, serialised.
    static std::string renderedDom(const QString& path)
    {
        // A fresh profile folder for each run keeps runs from sharing browser state. It is
        // declared before the process, so it outlives the browser.
        QTemporaryDir profile;
        QProcess process;
        // --dump-dom makes Chromium print the serialised document to standard output and exit;
        // --user-data-dir points it at the temporary profile.
        process.start(browser, {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                                QStringLiteral("--disable-gpu"), QStringLiteral("--disable-quic"),
                                QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
                                QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                                QStringLiteral("--user-data-dir=") + profile.path(), QStringLiteral("--dump-dom"),
                                server->httpUrl(path)});
        // A browser still running after 60 s is killed and reaped. The empty result then fails the
        // tests' ASSERT_FALSE(dom.empty()).
        if (!process.waitForFinished(60'000)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        return process.readAllStandardOutput().toStdString();
    }

    static inline QString browser;
    static inline std::unique_ptr<LocalServer> server;
};

const char* const kBoardPost = "/.cgi-bin/kestrine/regist_kestrin_regreg.cgi";
const char* const kRankingInsert = "/ranking/rankinginsert.php";

// The board and the ranking as a browser shows them: what a user reads must
// be the texts that were posted, decoded with the page's own charset, and a
// posted tag must stay text rather than become an element.
class BrowserView : public BrowserSuite
{
protected:
    static void SetUpTestSuite()
    {
        startService();
        if (!serviceUp())
            return;
        // Two board posts and one ranking entry, with bodies already percent-escaped. The second
        // board post is the newer one.
        post(kBoardPost,
             "mode=regist&name=%8D%B2%93%A1&email=&sub=%91%AA%92%E8%8C%8B%89%CA&comment=%8C%F5%89%F1%90%FC%0D%0A"
             "%3Cscript%3Edocument.title%3D%22hacked%22%3C/script%3E&pwd=&color=000000&");
        post(kBoardPost,
             "mode=regist&name=%97%E9%96%D8&email=&sub=%91%AA%92%E8%8C%8B%89%CA&comment=%93%8C%8B%9E%82%A9%82%E7"
             "&pwd=&color=000000&");
        // "PROB=A&B" sends a bare "&B" with no "=". RankingShowsTheEntry expects the cell to read
        // A&B, so that piece stays in PROB's value.
        post(kRankingInsert,
             "NAME=%8D%B2%93%A1&PASS=&SDATE=2022/07/07%20(%96%D8)%2021:05:33&KENMEI=%93%8C%8B%9E&PGVER=1.55.0.0"
             "&PLATFORM=64bit&KAISENSYU=FTTH&DOMAIN=127.0.0.1&SPDPRAN=1G&PROB=A&B&KAISENGYO=X&FILESIZE=28000000"
             "&KBPS=654321.000&KBPSMEI=Kbps&MBPS=654.321&MBPSMEI=Mbps");
    }
};

TEST_F(BrowserView, BoardShowsThePostsAsText)
{
    const std::string dom = renderedDom(QStringLiteral("/.cgi-bin/kestrine/joyful.cgi"));
    ASSERT_FALSE(dom.empty()) << "chromium gave no document";
    // The posted script would set the title to "hacked", so finding the page's own title shows the
    // script did not run.
    EXPECT_NE(dom.find("<title>ケストリン 速度測定掲示板</title>"), std::string::npos) << "the script did not run";
    EXPECT_NE(dom.find("佐藤"), std::string::npos);
    EXPECT_NE(dom.find("光回線"), std::string::npos);
    EXPECT_NE(dom.find("&lt;script&gt;document.title"), std::string::npos) << "the tag stays text";
    EXPECT_EQ(dom.find("<script>"), std::string::npos);
    EXPECT_LT(dom.find("東京から"), dom.find("光回線")) << "newest first";
}

TEST_F(BrowserView, RankingShowsTheEntry)
{
    const std::string dom = renderedDom(QStringLiteral("/ranking/"));
    ASSERT_FALSE(dom.empty()) << "chromium gave no document";
    EXPECT_NE(dom.find("<td>佐藤</td>"), std::string::npos);
    EXPECT_NE(dom.find("<td class=\"speed\">654.321</td>"), std::string::npos);
    EXPECT_NE(dom.find("<td>A&amp;B</td>"), std::string::npos);
    EXPECT_NE(dom.find("<td>東京</td>"), std::string::npos);
}

// A user's texts full of markup, <b>&"' in every piece, read back as the text that was sent.
class BrowserMarkup : public BrowserSuite
{
protected:
    static void SetUpTestSuite()
    {
        startService();
        if (!serviceUp())
            return;
        // marked holds a raw "&" followed by an escaped double quote and a single quote. Each
        // field appends its own word, so SDATE arrives as <b>&"'date.
        const std::string marked = "%3Cb%3E&%22'";
        // The board post escapes its ampersands as %26 instead.
        post(kBoardPost, "mode=regist&name=%3Cb%3E%26%22'name&email=&sub=%3Cb%3E%26%22'subject"
                         "&comment=%96%7B%95%B6&pwd=&color=000000&");
        // The reply is kept for RankingPiecesAreText, which expects "OK".
        rankingReply = post(kRankingInsert,
                            "NAME=%3Cb%3E%26%22'name&PASS=&SDATE=" + marked + "date&KENMEI=" + marked
                                + "pref&PGVER=1.55.0.0&PLATFORM=64bit&KAISENSYU=" + marked
                                + "kind&DOMAIN=<b>&\"'place&SPDPRAN=" + marked + "plan&PROB=" + marked
                                + "provider&KAISENGYO=" + marked
                                + "supplier&FILESIZE=28000000&KBPS=1024.000&KBPSMEI=Kbps&MBPS=1.000&MBPSMEI=Mbps");
    }

    static inline std::string rankingReply;
};

// The browser serialises a text node with "&", "<" and ">" escaped and the quotes as they are; a <b>
// that became an element would appear as one.
TEST_F(BrowserMarkup, BoardNameAndSubjectAreText)
{
    const std::string dom = renderedDom(QStringLiteral("/.cgi-bin/kestrine/joyful.cgi"));
    ASSERT_FALSE(dom.empty()) << "chromium gave no document";
    EXPECT_NE(dom.find("<span class=\"name\">&lt;b&gt;&amp;\"'name</span>"), std::string::npos);
    EXPECT_NE(dom.find("<span class=\"subject\">&lt;b&gt;&amp;\"'subject</span>"), std::string::npos);
    EXPECT_EQ(dom.find("<b>"), std::string::npos);
}

TEST_F(BrowserMarkup, RankingPiecesAreText)
{
    EXPECT_EQ(rankingReply, "OK");
    const std::string dom = renderedDom(QStringLiteral("/ranking/"));
    ASSERT_FALSE(dom.empty()) << "chromium gave no document";
    // Every text cell of the entry must show the marked text with only &, < and > escaped.
    for (const char* word : {"name", "pref", "kind", "plan", "provider", "supplier"})
        EXPECT_NE(dom.find(std::string("<td>&lt;b&gt;&amp;\"'") + word + "</td>"), std::string::npos) << word;
    EXPECT_NE(dom.find("<td class=\"date\">&lt;b&gt;&amp;\"'date</td>"), std::string::npos);
    EXPECT_NE(dom.find("&lt;b&gt;&amp;\"'kind</option>"), std::string::npos) << "the line kind in the filter list";
    EXPECT_EQ(dom.find("<b>"), std::string::npos);
}

} // namespace
