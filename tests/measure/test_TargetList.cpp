/*
 * Tests TargetList: fetching the fixed targets from the list server through ListServerRequest,
 * falling back to built-in targets, parsing the list text, resolving a box to a URL, and adding
 * and deleting personal URLs kept in URL.DAT. The server tests share a ServerSuite whose url.php
 * behaviour is switched through /_control requests and reset after each test, so one test's mode
 * doesn't carry into the next. The personal-URL test runs its steps on one TargetList and deletes
 * the file before each step, to see whether that step wrote it.
 */
#include "measure/ListServerRequest.h"
#include "measure/TargetList.h"

#include "../testsupport/ServerSuite.h"
#include "../testsupport/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Built-in targets point here, so they can never be mistaken for the server's list.
const QString kTestFileHost = QStringLiteral("http://builtin.test");

// The built-in names and their file URLs in menu order; the fifth file is named nn300.jpg, with
// two n's.
const QStringList kBuiltInNames{"Suite  28MB", "Suite  50MB", "Suite 100MB", "Suite 150MB", "Suite 300MB"};
const QStringList kBuiltInUrls{"http://builtin.test/ksts/nnn28.jpg", "http://builtin.test/ksts/nnn50.jpg",
                               "http://builtin.test/ksts/nnn100.jpg", "http://builtin.test/ksts/nnn150.jpg",
                               "http://builtin.test/ksts/nn300.jpg"};

class TargetListServerTest : public ServerSuite
{
protected:
    // Puts the server's list behaviour back to its default, so the next test starts from the
    // normal list.
    void TearDown() override { ASSERT_TRUE(server->control("/_control/urlmode", "reset")); }

    // A request to the suite server's HTTPS root that trusts the suite's CA file.
    static ListServerRequest request()
    {
        return ListServerRequest(server->httpsUrl(QString()), server->caFile());
    }

};

// A fallback is recognised by builtIn being set and by names and URLs equal to the fixed tables,
// in order.
void expectBuiltIn(const FixedTargets& targets)
{
    EXPECT_TRUE(targets.builtIn);
    EXPECT_EQ(targets.names, kBuiltInNames);
    EXPECT_EQ(targets.urls, kBuiltInUrls);
}

}  // namespace

TEST_F(TargetListServerTest, ServerListIsUsedWhenItCanBe)
{
    // The server's default list has the built-in names but URLs on the test server, which is how a
    // fetched list is told apart from the fallback.
    const FixedTargets targets = TargetList::fetch(request(), kTestFileHost);
    EXPECT_FALSE(targets.builtIn);
    EXPECT_EQ(targets.names, kBuiltInNames);
    ASSERT_EQ(targets.urls.size(), 5);
    // The last URL is checked by its exact server address, nn300.jpg included.
    EXPECT_EQ(targets.urls.at(4), server->httpUrl("/ksts/nn300.jpg"));
}

TEST_F(TargetListServerTest, EveryFailureGivesTheBuiltInTargetsInOrder)
{
    struct Case
    {
        const char* name;
        const char* mode;     // url.php behaviour
        QByteArray list;      // list text when not empty
        bool wrongPassword;
    };
    // Each case sets a url.php mode, and perhaps a list text, and must still end with the built-in
    // targets.
    const Case cases[] = {
        {"404", "404", {}, false},
        // The server answers after 3 s with a good list: only the 1-second limit turns it away.
        {"time-out", "timeout", {}, false},
        {"empty body", "empty", {}, false},
        {"not Base64", "malformed", {}, false},
        {"blank text", "normal", " \t\r\n\r\n   \n", false},
        {"wrong password", "normal", {}, true},
        // A small compressed body that expands to 64 MiB: over the cap, and over the time limit on a slow
        // machine; either way a failed fetch.
        {"gzip bomb", "gzip:67108864", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting before each mode keeps modes from piling up inside the loop.
        ASSERT_TRUE(server->control("/_control/urlmode", "reset"));
        ASSERT_TRUE(server->control("/_control/urlmode", c.mode));
        // An empty list field keeps the server's default list.
        if (!c.list.isEmpty()) {
            ASSERT_TRUE(server->control("/_control/urllist", c.list));
        }
        ListServerRequest req = request();
        // The right user name with a wrong password, so the server refuses to hand over the list.
        if (c.wrongPassword)
            req.setCredentials(LocalServer::listUser(), LocalServer::listPassword() + "x");
        expectBuiltIn(TargetList::fetch(req, kTestFileHost));
    }

    SCOPED_TRACE("unreachable");
    // Port 1 on localhost is used as an address where no server answers, so the fetch fails at the
    // connection.
    expectBuiltIn(TargetList::fetch(ListServerRequest("https://127.0.0.1:1", server->caFile()), kTestFileHost));
}

TEST_F(TargetListServerTest, LinesAreSplitAtCommasAndTrimmed)
{
    struct Case
    {
        const char* name;
        QByteArray list;
        QStringList names;
        QStringList urls;
    };
    // First case: lines without a comma are dropped, so a list of only such lines gives no
    // targets, yet builtIn stays false. Second case: name and URL lose blanks and tabs at both
    // ends, any third field is dropped, and LF, CR and CRLF all end a line.
    const Case cases[] = {
        {"no line has a comma: no fixed targets at all", "only a name\r\nanother name\n", {}, {}},
        {"blanks, a third field, a line without comma, LF and CR breaks",
         "  光回線 テスト  ,\t http://127.0.0.1:1/ksts/a.jpg  , ignored\nno comma\r\rB,http://127.0.0.1:1/b.jpg",
         {"光回線 テスト", "B"},
         {"http://127.0.0.1:1/ksts/a.jpg", "http://127.0.0.1:1/b.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(server->control("/_control/urllist", c.list));
        const FixedTargets targets = TargetList::fetch(request(), kTestFileHost);
        EXPECT_FALSE(targets.builtIn);
        EXPECT_EQ(targets.names, c.names);
        EXPECT_EQ(targets.urls, c.urls);
    }
}

TEST_F(TargetListServerTest, CheckCopyNoticesATargetThatVanished)
{
    // No URL file is given, and the built-ins point at kTestFileHost.
    TargetList list(QString(), kTestFileHost);
    // The menu list comes from the default server list and includes "Suite 100MB".
    list.fetchMenuList(request());
    ASSERT_TRUE(list.menuList().names.contains("Suite 100MB"));

    // From now on the server list holds only the 28MB target.
    ASSERT_TRUE(server->control("/_control/urllist", "Suite  28MB,http://127.0.0.1:1/ksts/nnn28.jpg\r\n"));
    // The check copy is a second fetch, kept apart from the menu list.
    list.setCheckCopy(TargetList::fetch(request(), kTestFileHost));
    // The name is trimmed before it is looked up.
    EXPECT_TRUE(list.checkCopyContains(" Suite  28MB "));
    EXPECT_FALSE(list.checkCopyContains("Suite 100MB"));
    // The menu list stays as fetched at start-up.
    EXPECT_TRUE(list.menuList().names.contains("Suite 100MB"));
}

TEST(TargetListTest, ResolveUrl)
{
    TargetList list(QString(), kTestFileHost);
    // Names, URLs and the builtIn flag: the first and third entries share the name A, and the
    // second entry's URL is only blanks.
    list.setMenuList({{"A", "Blank url", "A"}, {"http://a/1.jpg", "  ", "http://a/2.jpg"}, false});
    EXPECT_EQ(list.resolveUrl("  A\t"), "http://a/1.jpg") << "first equal name wins";
    EXPECT_EQ(list.resolveUrl("a"), "a") << "names compare case-sensitively";
    // A name whose URL is blank doesn't resolve, so the name itself comes back.
    EXPECT_EQ(list.resolveUrl("Blank url"), "Blank url");
    // Text that matches no name comes back trimmed.
    EXPECT_EQ(list.resolveUrl(" http://b/3.jpg "), "http://b/3.jpg");
}

TEST(TargetListTest, RegisterAndDeletePersonalUrls)
{
    QTemporaryDir dir;
    const QString urlFile = QDir(dir.path()).filePath("URL.DAT");
    TargetList list(urlFile, kTestFileHost);
    // The fixed targets are the built-ins, so their names can't be added as personal URLs.
    list.setMenuList(TargetList::builtInTargets(kTestFileHost));
    EXPECT_TRUE(list.loadPersonalUrls());
    EXPECT_FALSE(list.personalUrlMenu()) << "no file: the submenu stays as it is";

    using O = TargetList::Outcome;
    // Whether the step adds or deletes, the box text, the expected outcome and message, and the
    // personal URLs after the step.
    struct Step
    {
        bool registering;
        QString text;
        O outcome;
        QString message;
        QStringList after;
    };
    const QString empty = QStringLiteral("測定URLに何も入力されていません。");
    const Step steps[] = {
        {true, "  \t", O::Empty, empty, {}},
        {true, "Suite  28MB", O::FixedTarget, "固定の測定先は登録出来ません。", {}},
        {true, "http://a/x.jpg", O::Done, {}, {"http://a/x.jpg"}},
        {true, "  http://a/x.jpg ", O::AlreadyThere, "既に登録されています。", {"http://a/x.jpg"}},
        // Kept as typed, blanks included.
        {true, " http://b/R&D.jpg", O::Done, {}, {"http://a/x.jpg", " http://b/R&D.jpg"}},
        {false, "", O::Empty, empty, {"http://a/x.jpg", " http://b/R&D.jpg"}},
        {false, "http://not/registered.jpg", O::Done, {}, {"http://a/x.jpg", " http://b/R&D.jpg"}},
        {false, "http://b/R&D.jpg  ", O::Done, {}, {"http://a/x.jpg"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text.toStdString());
        // Removing the file before each step lets the existence check below tell whether this step
        // wrote it.
        QFile::remove(urlFile);
        const TargetList::PersonalUrlResult result = s.registering ? list.registerPersonalUrl(s.text)
                                                        : list.deletePersonalUrl(s.text);
        EXPECT_EQ(result.outcome, s.outcome);
        EXPECT_EQ(result.message, s.message);
        EXPECT_EQ(list.personalUrls(), s.after);
        // Done always rewrites the file, even when nothing was deleted; a refusal writes nothing.
        EXPECT_EQ(QFileInfo::exists(urlFile), s.outcome == O::Done);
        if (s.outcome == O::Done) {
            EXPECT_EQ(list.personalUrlMenu(), s.after);
            // A new TargetList reads the rewritten file, to check that the disk matches memory.
            TargetList fresh(urlFile, kTestFileHost);
            EXPECT_TRUE(fresh.loadPersonalUrls());
            EXPECT_EQ(fresh.personalUrls(), s.after);
        }
    }

    // After the last step the file must hold a UTF-8 byte order mark, then the one remaining URL
    // followed by CRLF.
    QFile file(urlFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("\xEF\xBB\xBFhttp://a/x.jpg\r\n"));

    // Every ampersand is dropped from the command text, including a doubled one: R&D&&.jpg becomes
    // RD.jpg.
    EXPECT_EQ(TargetList::personalUrlCommandText("http://b/R&D&&.jpg"), "http://b/RD.jpg");
}

// The personal-URL commands compare by the same rule.
TEST(TargetListPromise, PersonalUrlsCompareByTheProgramsTrimmingRule)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString urlFile = QDir(dir.path()).filePath("URL.DAT");
    // The file starts with one URL ending in CRLF.
    ASSERT_TRUE(testfiles::writeAll(urlFile, "http://a.example/x.jpg\r\n"));
    TargetList targets(urlFile, QString());
    ASSERT_TRUE(targets.loadPersonalUrls());

    // The \x01 is trimmed before comparing, so this is the stored URL again.
    EXPECT_EQ(targets.registerPersonalUrl("\x01http://a.example/x.jpg").outcome, TargetList::Outcome::AlreadyThere);
    const QString withIdeographicSpace = QStringLiteral("http://a.example/x.jpg") + QChar(0x3000);
    // U+3000 survives trimming, so the text is new and is stored as typed.
    EXPECT_EQ(targets.registerPersonalUrl(withIdeographicSpace).outcome, TargetList::Outcome::Done);
    EXPECT_EQ(targets.personalUrls(), (QStringList{"http://a.example/x.jpg", withIdeographicSpace}));
}

// "URL.DAT" may hold a URL twice (edited by hand, or by an older version): one delete
// removes one copy, the first, and the file keeps the other.
TEST(TargetListPromise, DeleteRemovesOneOfTwoEqualEntries)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString urlFile = QDir(dir.path()).filePath("URL.DAT");
    // The third line is the first with a leading space, equal to it only after trimming.
    ASSERT_TRUE(testfiles::writeAll(urlFile, "http://a.example/x.jpg\r\nhttp://b.example/y.jpg\r\n"
                                             " http://a.example/x.jpg\r\n"));
    TargetList targets(urlFile, QString());
    ASSERT_TRUE(targets.loadPersonalUrls());

    // The first matching entry is removed; the spaced copy stays after y.jpg.
    const TargetList::PersonalUrlResult deleted = targets.deletePersonalUrl("http://a.example/x.jpg");
    ASSERT_EQ(deleted.outcome, TargetList::Outcome::Done) << deleted.error.text().toStdString();
    const QStringList left{"http://b.example/y.jpg", " http://a.example/x.jpg"};
    EXPECT_EQ(targets.personalUrls(), left);
    EXPECT_EQ(targets.personalUrlMenu(), left) << "the file keeps the second copy";

    // Reloading from disk shows the file kept the second copy too.
    TargetList reloaded(urlFile, QString());
    ASSERT_TRUE(reloaded.loadPersonalUrls());
    EXPECT_EQ(reloaded.personalUrls(), left);
}
