/*
 * Tests the promises a measurement run keeps toward its view and its store, plus two TargetList
 * rules for personal URLs. MeasurementRun is driven against a LocalServer inside a real event
 * loop. One server serves the whole suite, and each test gets a fresh run whose menu list and
 * check list are the same single fixed target, pointing at a 100000-byte file on that server.
 * measure() starts a run from a URL box text, spins the event loop until runEnded fires and
 * returns the Outcome. PromiseView keeps only the warnings, the errors and the shown result for
 * the checks.
 */
#include "measure/MeasureMessages.h"
#include "measure/MeasurementRun.h"
#include "measure/RunValidation.h"
#include "measure/TargetList.h"

#include "../testsupport/EventLoop.h"
#include "../testsupport/LocalServer.h"
#include "../testsupport/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using MeasureMessages::messageFor;

// A view that keeps warning and error messages and the last shown result; every other view call
// does nothing.
struct PromiseView : MeasurementView
{
    QStringList warnings;
    QStringList errors;
    // Empty until showResult fills it; clearResults empties it again, so a result from an earlier
    // run can't pass a later check.
    std::optional<ResultFigures> result;

    void showWarning(const Error& warning) override { warnings << warning.message; }
    void showError(const Error& error) override { errors << error.message; }
    void setRunStateText(const QString&) override {}
    void showControls(const RunControls&) override {}
    void clearResults() override { result.reset(); }
    void showMeasurementDate(const QString&) override {}
    void showResult(const ResultFigures& figures) override { result = figures; }
    void showPersonalBest(const PersonalBest&) override {}
    void setProgressVisible(bool) override {}
    void showProgress(int64_t, int64_t, const QString&) override {}
    void stopTimerAfterFailure() override {}
};

// Name of the only fixed target in each test, written with two spaces; a box holding this name
// resolves to the fixture's server URL.
const QString kTargetName = QStringLiteral("Suite  28MB");

class RunPromiseTest : public ::testing::Test
{
protected:
    // One LocalServer serves every test in the suite; if it fails to start, the assertion prints
    // its error text.
    static void SetUpTestSuite()
    {
        coreApplication();
        server = std::make_unique<LocalServer>();
        ASSERT_TRUE(server->start()) << server->errorText().toStdString();
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override
    {
        // The menu list and the check source return the same one-entry FixedTargets, so a name
        // check during a run sees the same target the box resolved to.
        const FixedTargets fixed{{kTargetName}, {server->httpUrl("/ksts/size/100000.jpg")}};
        targets.setMenuList(fixed);
        run = std::make_unique<MeasurementRun>(view, store, targets);
        run->setCheckListSource([fixed] { return fixed; });
        // Stores the outcome and raises the flag that measure() waits on.
        QObject::connect(run.get(), &MeasurementRun::runEnded, [this](MeasurementRun::Outcome o) {
            outcome = o;
            ended = true;
        });
    }

    // Clears the flag and both message lists first, so each call's checks see only the messages of
    // its own run. If start refuses the box or the run doesn't end within 60 seconds, the EXPECT
    // fails and the outcome of the previous run is returned.
    MeasurementRun::Outcome measure(const QString& box)
    {
        ended = false;
        view.warnings.clear();
        view.errors.clear();
        EXPECT_TRUE(run->start(box));
        EXPECT_TRUE(processEventsUntil([this] { return ended; }, 60000));
        return outcome;
    }

    static std::unique_ptr<LocalServer> server;
    PromiseView view;
    MemoryMeasurementStore store;
    TargetList targets{QString(), QString()};
    std::unique_ptr<MeasurementRun> run;
    bool ended = false;
    // Only a placeholder until runEnded sets a real outcome.
    MeasurementRun::Outcome outcome = MeasurementRun::Outcome::Cancelled;
};
std::unique_ptr<LocalServer> RunPromiseTest::server;

} // namespace

// The HEAD after the download is what confirms the size: when it fails, the result is
// recorded, but as unverified, and it never becomes the best.
TEST_F(RunPromiseTest, FailedSecondHeadStoresAnUnverifiedLine)
{
    // One HEAD before the download succeeds, the one after it gets 404.
    const QString url = server->httpUrl("/ksts/headfail=2/id=promise/size/100000.jpg");
    // The warnings are joined with '|' into the failure text, so a refused or failed run shows
    // why.
    ASSERT_EQ(measure(url), MeasurementRun::Outcome::Completed) << view.warnings.join('|').toStdString();
    ASSERT_TRUE(view.result);
    EXPECT_FALSE(view.result->verified);
    ASSERT_EQ(store.historyLines().size(), 1);
    // An unverified history line starts with '?'.
    EXPECT_TRUE(store.historyLines().constFirst().startsWith('?')) << store.historyLines().constFirst().toStdString();
    // Neither the run's best nor the store's saved best takes an unverified result.
    EXPECT_TRUE(run->best().isEmpty());
    EXPECT_TRUE(store.savedBest().isEmpty());
}

// Only ".jpg" (in any case) is measured; ".jpeg" is a refused file however it is written.
TEST_F(RunPromiseTest, JpegExtensionIsNotMeasurable)
{
    // Three spellings of the .jpeg extension. Each one must be refused by checkRun alone and by a
    // full run, with exactly one warning.
    for (const char* name : {"/ksts/nnn28.jpeg", "/ksts/nnn28.JPEG", "/ksts/nnn28.Jpeg"}) {
        const QString url = server->httpUrl(name);
        // The box and the resolved URL are the same text, and no fetch function is passed, since a
        // URL never needs the target list.
        EXPECT_EQ(checkRun(url, url, {}), RunCheck::NotMeasurable) << name;
        EXPECT_EQ(measure(url), MeasurementRun::Outcome::Refused) << name;
        EXPECT_EQ(view.warnings, QStringList{messageFor(MeasureError::NotMeasurable)}) << name;
    }
    // A refusal records no history line.
    EXPECT_TRUE(store.historyLines().isEmpty());
}

// The URL box is trimmed by the program's own rule: codes up to U+0020 go at both ends,
// the ideographic space U+3000 is part of the text (Qt's trimmed() would do both the other way).
TEST_F(RunPromiseTest, UrlBoxIsTrimmedByTheProgramsRule)
{
    const QString url = server->httpUrl("/ksts/size/100000.jpg");
    // A box text and, when the box is refused, the error whose message must be the only warning.
    struct Case
    {
        QString box;
        std::optional<MeasureError> refusal;  // nullopt: measured
    };
    // Control codes at either end are cut, so the first three boxes measure the server URL. A
    // trailing U+3000 stays on the URL, so it no longer ends in .jpg. Stuck to the name, or in
    // front of the URL, it leaves text that is checked as a target name and matches none, giving
    // TargetChanged.
    const Case cases[] = {
        {QStringLiteral("\x01") + url, std::nullopt},
        {QStringLiteral("\t\x1f") + url + QStringLiteral("\r\n"), std::nullopt},
        {QStringLiteral("\x01") + kTargetName, std::nullopt},
        {url + QChar(0x3000), MeasureError::NotMeasurable},
        {kTargetName + QChar(0x3000), MeasureError::TargetChanged},
        {QChar(0x3000) + url, MeasureError::TargetChanged},
    };
    for (const Case& c : cases) {
        const std::string label = c.box.toStdString();
        const MeasurementRun::Outcome got = measure(c.box);
        if (c.refusal) {
            EXPECT_EQ(got, MeasurementRun::Outcome::Refused) << label;
            EXPECT_EQ(view.warnings, QStringList{messageFor(*c.refusal)}) << label;
        } else {
            EXPECT_EQ(got, MeasurementRun::Outcome::Completed) << label << view.warnings.join('|').toStdString();
            // After trimming, the run holds exactly the server URL, with no control code left on
            // it.
            EXPECT_EQ(run->url(), url) << label;
        }
    }
}

// The personal-URL commands compare by the same rule.
TEST(TargetListPromise, PersonalUrlsCompareByTheProgramsTrimmingRule)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString urlFile = QDir(dir.path()).filePath("URL.DAT");
    // The file starts with a single entry ending in CRLF.
    ASSERT_TRUE(testfiles::writeAll(urlFile, "http://a.example/x.jpg\r\n"));
    TargetList targets(urlFile, QString());
    ASSERT_TRUE(targets.loadPersonalUrls());

    // The leading \x01 is cut before comparing, so the entry counts as already there.
    EXPECT_EQ(targets.registerPersonalUrl("\x01http://a.example/x.jpg").outcome, TargetList::Outcome::AlreadyThere);
    const QString withIdeographicSpace = QStringLiteral("http://a.example/x.jpg") + QChar(0x3000);
    // U+3000 is not cut, so this text differs from the stored URL and is added as a second entry,
    // exactly as typed.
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
    // The third line starts with a space: as stored it differs from the first line, but trimmed it
    // is equal.
    ASSERT_TRUE(testfiles::writeAll(urlFile, "http://a.example/x.jpg\r\nhttp://b.example/y.jpg\r\n"
                                             " http://a.example/x.jpg\r\n"));
    TargetList targets(urlFile, QString());
    ASSERT_TRUE(targets.loadPersonalUrls());

    // Only the first of the two equal entries goes; the spaced copy keeps its place after y.jpg.
    const TargetList::PersonalUrlResult deleted = targets.deletePersonalUrl("http://a.example/x.jpg");
    ASSERT_EQ(deleted.outcome, TargetList::Outcome::Done) << deleted.error.toStdString();
    const QStringList left{"http://b.example/y.jpg", " http://a.example/x.jpg"};
    EXPECT_EQ(targets.personalUrls(), left);
    EXPECT_EQ(targets.personalUrlMenu(), left) << "the file keeps the second copy";

    // A second TargetList reads the same file, which proves the delete reached the disk.
    TargetList reloaded(urlFile, QString());
    ASSERT_TRUE(reloaded.loadPersonalUrls());
    EXPECT_EQ(reloaded.personalUrls(), left);
}
