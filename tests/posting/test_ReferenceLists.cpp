/*
 * Checks the reference lists behind the posting form: the built-in and fixed lists, the parsing of
 * list text, and refresh(), which fetches a list, stores it, and falls back first to a default
 * file and then to the built-in list. It also covers ReferenceListRefresher, which runs fetches
 * off the event loop and reports through refreshed. The local tests feed refresh() a Fetch lambda
 * that answers or fails. ListServerFallbacks fetches through ListServerRequest from the local
 * service, whose controls set each list's body and answer mode.
 */
#include "posting/ReferenceListRefresher.h"
#include "posting/ReferenceLists.h"

#include "measure/ListServerRequest.h"

#include "../testsupport/EventLoop.h"
#include "../testsupport/ServerSuite.h"
#include "../testsupport/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

using Kind = ReferenceListKind;

ReferenceListFiles filesIn(const QTemporaryDir& dir, Kind kind)
{
    // serverPath gives "/kstdat/provider.php" for the provider list; mid(8) drops "/kstdat/" and
    // chopped(4) drops ".php", leaving "provider", so the files are provider.dat and
    // Default_provider.dat.
    const QString name = ReferenceLists::serverPath(kind).mid(8).chopped(4).toString();  // "/kstdat/" … ".php"
    return {dir.filePath(name + QStringLiteral(".dat")), dir.filePath(QStringLiteral("Default_") + name + QStringLiteral(".dat"))};
}

TEST(BuiltInLists, HoldTheEntriesUsersKnow)
{
    // These are the built-in lists, which refresh() returns when the fetch fails and no default
    // file exists.
    const QStringList kinds = ReferenceLists::builtInLineKinds();
    ASSERT_EQ(kinds.size(), 8);
    EXPECT_EQ(kinds.first(), u"FTTH(100M) (光ファイバー)");
    EXPECT_EQ(kinds.last(), u"FTTH(20G) (光ファイバー)");

    const QStringList suppliers = ReferenceLists::builtInLineSuppliers();
    ASSERT_EQ(suppliers.size(), 18);
    EXPECT_EQ(suppliers.at(3), u"Bフレッツファミリー");
    EXPECT_EQ(suppliers.last(), u"Nuro光");

    const QStringList providers = ReferenceLists::builtInProviders();
    ASSERT_EQ(providers.size(), 687);
    const std::pair<int, const char16_t*> positions[] = {
        {1, u"@aichinet"},     {8, u"@ちゃんぷるネット"}, {9, u"α-Web"},
        {10, u"0038net"},      {14, u"7-dj.com"},         {15, u"A-Net"},
        {16, u"AAAインターネットサービス"}, {17, u"abnet"}, {18, u"ABS-NET"},
        {19, u"ACCSnet"},      {20, u"ACROSS"},           {260, u"NPO白神ねっと"},
        {362, u"アーバンインターネット"}, {519, u"NPO白神ねっと"}, {676, u"リムネット"},
        {685, u"鷲敷町ケーブルテレビ"}, {686, u"ワンダーネット"}, {687, u"GyaO光"},
    };
    // Positions are 1-based, hence number - 1.
    for (const auto& [number, name] : positions)
        EXPECT_EQ(providers.at(number - 1), QStringView(name)) << "entry " << number;
    // Names containing an apostrophe or an ideographic space must be present unaltered.
    for (const char16_t* name : {u"COCONE'BB", u"Ena'Tサービス", u"HCTNET　powered by @nifty", u"奈良インターネット　しかせんべい"})
        EXPECT_TRUE(providers.contains(QStringView(name))) << QString::fromUtf16(name).toStdString();

    // Exactly one name is listed twice.
    QStringList unique = providers;
    // NPO白神ねっと appears at both 260 and 519, so dropping duplicates leaves 686 names.
    unique.removeDuplicates();
    EXPECT_EQ(unique.size(), 686);
    // The Latin names run without regard to case.
    for (int i = 15; i < 361; ++i)
        EXPECT_LE(providers.at(i - 1).compare(providers.at(i), Qt::CaseInsensitive), 0) << "entry " << i;
}

TEST(FixedLists, PrefecturePositionsAreTheStoredFormat)
{
    // Index i is the stored KENMEI value, so 7 is 東京 and 47 is out of range, matching the
    // PostingEntries checks.
    const QStringList prefectures = ReferenceLists::prefectures();
    ASSERT_EQ(prefectures.size(), 47);
    EXPECT_EQ(prefectures.at(0), u"北海道");
    EXPECT_EQ(prefectures.at(7), u"東京");
    EXPECT_EQ(prefectures.at(11), u"茨城");
    EXPECT_EQ(prefectures.at(46), u"沖縄");
}

TEST(FixedLists, SpeedPlansFollowTheRule)
{
    // After 9600bps up to 64K come 0.5K steps from 100K to 999.5K, (999.5 − 100) / 0.5 + 1 = 1800
    // entries at 7..1806. Then come 0.5M steps from 1M to 999.5M, 1998 entries at 1807..3804,
    // followed by six G entries ending with 20G at 3810, and ベストエフォート last at 3811.
    const QStringList plans = ReferenceLists::speedPlans();
    ASSERT_EQ(plans.size(), 3811);
    const std::pair<int, const char16_t*> positions[] = {
        {1, u"9600bps"}, {6, u"64K"},     {7, u"100K"},    {8, u"100.5K"},  {9, u"101K"},
        {1806, u"999.5K"}, {1807, u"1M"}, {1808, u"1.5M"}, {3804, u"999.5M"}, {3805, u"1G"},
        {3810, u"20G"},  {3811, u"ベストエフォート"},
    };
    for (const auto& [number, text] : positions)
        EXPECT_EQ(plans.at(number - 1), QStringView(text)) << "entry " << number;
}

TEST(ListText, KeepsEntriesUntrimmedAndDropsBlankLines)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QStringList entries;
    };
    // Blank and whitespace-only lines go, but kept lines are not trimmed; a byte-order mark is
    // dropped; a lone CR breaks a line; a line of only control characters counts as blank, while
    // one ideographic space does not; each invalid UTF-8 byte here becomes U+FFFD.
    const Case cases[] = {
        {"four lines", "A\r\n\r\n  \r\n B \r\n", {"A", " B "}},
        {"byte-order mark", "\xEF\xBB\xBF" "first\nsecond", {"first", "second"}},
        {"lone CR breaks", "a\rb\r", {"a", "b"}},
        {"control characters only", "\t\x01\r\nx", {"x"}},
        {"ideographic space kept", "\xE3\x80\x80\n", {QStringLiteral("　")}},
        {"empty", "", {}},
        {"not UTF-8", "ok\n\x82\xA0\xFF\n", {"ok", QString(3, QChar(0xFFFD))}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReferenceLists::parseEntries(c.bytes), c.entries) << c.name;
}

class ListRefresh : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    ReferenceListFiles files = filesIn(dir, Kind::Provider);

    // A fetch that returns the same body whatever path it is asked for; failing() gives no body
    // for any path.
    static ReferenceLists::Fetch answering(const QByteArray& body)
    {
        return [body](QStringView) -> std::optional<QByteArray> { return body; };
    }
    static ReferenceLists::Fetch failing()
    {
        return [](QStringView) -> std::optional<QByteArray> { return std::nullopt; };
    }
};

TEST_F(ListRefresh, GoodReplyBecomesTheListFile)
{
    // The reply is stored byte for byte, CRLFs included, and parsed into two entries.
    const QStringList entries = ReferenceLists::refresh(Kind::Provider, files, answering("x\r\ny\r\n"));
    EXPECT_EQ(entries, QStringList({"x", "y"}));
    EXPECT_EQ(testfiles::readAll(files.listFile), "x\r\ny\r\n");
}

TEST_F(ListRefresh, EmptyReplyGivesAnEmptyBoxDespiteTheDefaultFile)
{
    ASSERT_TRUE(testfiles::writeAll(files.defaultFile, "default\r\n"));
    // An empty reply is a successful fetch: it leaves a list file, and the default file is not
    // consulted.
    EXPECT_TRUE(ReferenceLists::refresh(Kind::Provider, files, answering(QByteArray(""))).isEmpty());
    EXPECT_TRUE(QFile::exists(files.listFile));
}

TEST_F(ListRefresh, FailedFetchForgetsTheListFileAndFallsBack)
{
    // A failed fetch deletes the stored list file, so a stale list never returns; the default
    // file's byte-order mark is dropped when it is read.
    ASSERT_TRUE(testfiles::writeAll(files.listFile, "old\r\n"));
    ASSERT_TRUE(testfiles::writeAll(files.defaultFile, "\xEF\xBB\xBF" "default\r\n"));
    EXPECT_EQ(ReferenceLists::refresh(Kind::Provider, files, failing()), QStringList{"default"});
    EXPECT_FALSE(QFile::exists(files.listFile));

    ASSERT_TRUE(QFile::remove(files.defaultFile));
    // Without a default file, the 687 built-in providers come back.
    EXPECT_EQ(ReferenceLists::refresh(Kind::Provider, files, failing()).size(), 687);
}

TEST_F(ListRefresh, OversizedReplyIsAFailedFetch)
{
    ASSERT_TRUE(testfiles::writeAll(files.defaultFile, "default\r\n"));
    // One byte over kMaxListBytes counts as a failed fetch, so the default file is used and no
    // list file is kept.
    const QByteArray huge(ReferenceLists::kMaxListBytes + 1, 'a');
    EXPECT_EQ(ReferenceLists::refresh(Kind::Provider, files, answering(huge)), QStringList{"default"});
    EXPECT_FALSE(QFile::exists(files.listFile));
}

TEST_F(ListRefresh, UnwritableListFolderStillShowsTheReply)
{
    // The missing folder makes the write fail, yet the parsed reply is still returned.
    files.listFile = dir.filePath(QStringLiteral("missing/provider.dat"));
    EXPECT_EQ(ReferenceLists::refresh(Kind::Provider, files, answering("x\n")), QStringList{"x"});
}

TEST(ListRefresher, RefillsWhenTheReplyArrivesAndNeverOverlapsOneList)
{
    coreApplication();
    QTemporaryDir dir;
    std::atomic<int> fetches{0};
    std::atomic<bool> release{false};
    ReferenceListRefresher::Config config;
    // No list files exist yet, so storedEntries for the supplier list gives the 18 built-in
    // entries.
    config.lineKind = filesIn(dir, Kind::LineKind);
    config.lineSupplier = filesIn(dir, Kind::LineSupplier);
    config.provider = filesIn(dir, Kind::Provider);
    // The fetch blocks until release is set, and processEventsUntil returns while it blocks, so
    // the fetch runs on another thread, hence the atomics. The reply is the path itself, which
    // shows which list was fetched.
    config.fetch = [&](QStringView path) -> std::optional<QByteArray> {
        ++fetches;
        while (!release)
            QThread::msleep(1);
        return path.toUtf8();
    };
    auto refresher = std::make_unique<ReferenceListRefresher>(config);
    EXPECT_EQ(refresher->storedEntries(Kind::LineSupplier).size(), 18);

    QStringList received;
    QObject::connect(refresher.get(), &ReferenceListRefresher::refreshed,
                     [&](ReferenceListKind kind, const QStringList& entries) {
                         if (kind == Kind::Provider)
                             received = entries;
                     });
    refresher->refresh(Kind::Provider);
    // A second refresh while the first is pending starts no fetch, as fetches stays at 1.
    refresher->refresh(Kind::Provider);
    ASSERT_TRUE(processEventsUntil([&] { return fetches == 1; }));
    EXPECT_TRUE(refresher->isRefreshing(Kind::Provider));
    release = true;
    ASSERT_TRUE(processEventsUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QStringList{"/kstdat/provider.php"});
    EXPECT_EQ(fetches, 1);
    EXPECT_FALSE(refresher->isRefreshing(Kind::Provider));

    // A refresher gone before its reply is handled is never called back.
    received.clear();
    refresher->refresh(Kind::Provider);
    ASSERT_TRUE(processEventsUntil([&] { return fetches == 2; }));
    // The refresher is destroyed while its second fetch is running, and pending events are then
    // processed once.
    refresher.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.isEmpty());
}

// Against the local service.
class ListServerFallbacks : public ServerSuite
{
protected:
    // The list server's controls for one reference list: its body and its answer mode.
    static QString controlName(Kind kind) { return ReferenceLists::serverPath(kind).mid(8).chopped(4).toString(); }
    static bool setBody(Kind kind, const QByteArray& body)
    {
        return server->control(QStringLiteral("/_control/list/%1").arg(controlName(kind)), body);
    }
    static bool setMode(Kind kind, const QByteArray& mode)
    {
        return server->control(QStringLiteral("/_control/listmode/%1").arg(controlName(kind)), mode);
    }
    void TearDown() override
    {
        // Puts every list's answer mode back so that no test inherits one; the result is ignored.
        for (Kind kind : {Kind::LineKind, Kind::LineSupplier, Kind::Provider})
            (void)setMode(kind, "reset");
    }

    ReferenceLists::Fetch fetchFrom(const QString& host) const
    {
        const QString caFile = server->caFile();
        // Each call makes a new ListServerRequest against the given host and the service's CA
        // file.
        return [host, caFile](QStringView path) { return ListServerRequest(host, caFile).get(path, RequestKind::ReferenceList); };
    }
    QString host() const { return server->httpsUrl({}); }

    QTemporaryDir dir;
};

TEST_F(ListServerFallbacks, UnreachableServerGivesTheBuiltInLists)
{
    // A port a service has just given up: nothing listens there.
    LocalServer other;
    ASSERT_TRUE(other.start());
    const QString gone = other.httpsUrl({});
    other.stop();
    // Each kind falls back to its built-in list, since no default file exists, and no list file is
    // written.
    for (const auto& [kind, count] : {std::pair{Kind::LineKind, 8}, {Kind::LineSupplier, 18}, {Kind::Provider, 687}}) {
        const ReferenceListFiles files = filesIn(dir, kind);
        EXPECT_EQ(ReferenceLists::refresh(kind, files, fetchFrom(gone)).size(), count);
        EXPECT_FALSE(QFile::exists(files.listFile));
    }
}

TEST_F(ListServerFallbacks, ServedListIsShownAndKept)
{
    const ReferenceListFiles files = filesIn(dir, Kind::LineKind);
    const QStringList entries = ReferenceLists::refresh(Kind::LineKind, files, fetchFrom(host()));
    ASSERT_FALSE(entries.isEmpty());
    // The service's line-kind list differs from the built-in one, so equality shows the served
    // list was used, and entriesFromFiles reads the same entries back from the stored file.
    EXPECT_NE(entries, ReferenceLists::builtInLineKinds());
    EXPECT_EQ(ReferenceLists::entriesFromFiles(Kind::LineKind, files), entries);
}

TEST_F(ListServerFallbacks, NotFoundUsesTheDefaultFile)
{
    const ReferenceListFiles files = filesIn(dir, Kind::Provider);
    ASSERT_TRUE(testfiles::writeAll(files.listFile, "stale\r\n"));
    ASSERT_TRUE(testfiles::writeAll(files.defaultFile, "mine\r\n"));
    const QString caFile = server->caFile();
    const QString base = host();
    // Ignores the requested path and asks for one the service does not have; the not-found reply
    // counts as a failed fetch, so the stale list file is deleted and the default file wins.
    const ReferenceLists::Fetch missingPath = [base, caFile](QStringView) {
        return ListServerRequest(base, caFile).get(u"/kstdat/no_such_list.php", RequestKind::ReferenceList);
    };
    EXPECT_EQ(ReferenceLists::refresh(Kind::Provider, files, missingPath), QStringList{"mine"});
    EXPECT_FALSE(QFile::exists(files.listFile));
}

// The tests below drive the service's per-list controls (started with its test switch).
TEST_F(ListServerFallbacks, ControlledBodiesAndModes)
{
    ASSERT_TRUE(setBody(Kind::Provider, "A\r\n\r\n  \r\n B \r\n")) << "the service lacks the reference-list controls";
    const ReferenceListFiles files = filesIn(dir, Kind::Provider);
    EXPECT_EQ(ReferenceLists::refresh(Kind::Provider, files, fetchFrom(host())), QStringList({"A", " B "}));

    ASSERT_TRUE(setBody(Kind::Provider, "\xEF\xBB\xBF" "first\r\n"));
    EXPECT_EQ(ReferenceLists::refresh(Kind::Provider, files, fetchFrom(host())), QStringList{"first"});

    ASSERT_TRUE(testfiles::writeAll(files.defaultFile, "default\r\n"));
    // Mode empty gives an empty list even with a default file present, and mode 404 falls back to
    // that file; for the supplier list, which has no default file here, 404 leads to the 18
    // built-in entries.
    ASSERT_TRUE(setMode(Kind::Provider, "empty"));
    EXPECT_TRUE(ReferenceLists::refresh(Kind::Provider, files, fetchFrom(host())).isEmpty());

    ASSERT_TRUE(setMode(Kind::Provider, "404"));
    EXPECT_EQ(ReferenceLists::refresh(Kind::Provider, files, fetchFrom(host())), QStringList{"default"});

    ASSERT_TRUE(setMode(Kind::LineSupplier, "404"));
    EXPECT_EQ(ReferenceLists::refresh(Kind::LineSupplier, filesIn(dir, Kind::LineSupplier), fetchFrom(host())).size(), 18);
}

} // namespace
