/*
 * Tests pin down how HistoryStore reads and writes its folder: the encrypted history file, a
 * left-over plain copy and an older temp file, checked against the byte fixtures from
 * HistoryTestFiles.h. Each fixture test gets a fresh temporary folder and a store bound to it.
 * reloaded() builds a second store on the same folder, so a check sees only what reached disk and
 * not the first store's memory. Further tests cover the selection and trimming commands, merging
 * lines another process appended, and parsing single measurement lines.
 */
#include "HistoryTestFiles.h"

#include "history/HistoryCommands.h"
#include "history/HistoryStore.h"
#include "history/MeasurementRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace historytest;

namespace {

// Member order matters: dir is declared before store, so the temporary folder already exists and
// has its path when inFolder builds the store from it. QTemporaryDir removes the folder and its
// files when the fixture is destroyed.
class HistoryStoreTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    HistoryStore store = HistoryStore::inFolder(dir.path());

    QString hist() const { return store.historyFile(); }
    QString tmp() const { return store.tempFile(); }
    // The third path the store knows about; the left-over copy test shows that a save deletes it
    // along with tmp().
    QString tmp1() const { return store.oldTempFile(); }

    // What a fresh start would show.
    QStringList reloaded() const
    {
        HistoryStore again = HistoryStore::inFolder(dir.path());
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
        // that returns a value; a failed load is still reported, and the test gets whatever lines
        // the new store holds.
        EXPECT_TRUE(again.load());
        return again.lines();
    }
};

}  // namespace

TEST_F(HistoryStoreTest, SaveThenLoadRestoresLinesAndWritesTheWindowsBytes)
{
    store.setLines(kWindowsLines);
    ASSERT_TRUE(store.save());
    // Byte for byte what the Windows program writes for the same lines, so either reads the other.
    EXPECT_EQ(readAll(hist()), kWindowsHistFile);
    EXPECT_FALSE(QFileInfo::exists(tmp())) << "the plain text must never be left on disk";
    EXPECT_EQ(reloaded(), kWindowsLines);

    // Emptying the history still leaves a file rather than removing it, and reloading that file
    // gives no lines.
    store.setLines({});
    ASSERT_TRUE(store.save());
    EXPECT_EQ(readAll(hist()).size(), 3) << "an empty history is the byte-order mark alone";
    EXPECT_TRUE(reloaded().isEmpty());
}

TEST_F(HistoryStoreTest, LoadsAFileWrittenByTheWindowsProgram)
{
    // The Windows program's bytes are put in place directly, so the load sees a file this store
    // never wrote; the last check shows the load left it untouched.
    ASSERT_TRUE(writeAll(hist(), kWindowsHistFile));
    const auto loaded = store.load();
    ASSERT_TRUE(loaded);
    const HistoryStore::LoadReport& report = *loaded;
    EXPECT_EQ(store.lines(), kWindowsLines);
    EXPECT_FALSE(report.damaged);
    EXPECT_EQ(readAll(hist()), kWindowsHistFile);
}

TEST_F(HistoryStoreTest, ShiftJisFromAnOlderVersionIsShownAndWrittenAsUtf8ByTheNextSave)
{
    struct Case
    {
        const char* name;
        bool encrypted;  // inside "Kestrin.hist", or as a left-over "Kestrin.tmp"
    };
    // Each case stores the same Shift-JIS text, either encrypted as the history file or plain as
    // the left-over copy, and both must decode to the UTF-8 lines of kWindowsLines.
    for (const Case& c : {Case{"encrypted", true}, Case{"left-over plain copy", false}}) {
        SCOPED_TRACE(c.name);
        // Both files are removed first; otherwise the history file written by the previous case's
        // save would sit beside the plain copy and be read instead of it.
        QFile::remove(hist());
        QFile::remove(tmp());
        const QString file = c.encrypted ? hist() : tmp();
        const QByteArray original = c.encrypted ? *HistoryStore::encryptFile(kShiftJisPlain) : kShiftJisPlain;
        ASSERT_TRUE(writeAll(file, original));

        const auto loaded = store.load();
        ASSERT_TRUE(loaded);
        const HistoryStore::LoadReport& report = *loaded;
        EXPECT_EQ(store.lines(), kWindowsLines);
        EXPECT_TRUE(report.upgradedFromShiftJis);
        EXPECT_FALSE(report.damaged) << "an older version's file is not damage";
        EXPECT_EQ(readAll(file), original) << "reading never writes";

        // The save rewrites the text in UTF-8, producing exactly the Windows bytes, and keeps no
        // damaged copy aside.
        ASSERT_TRUE(store.save());
        EXPECT_FALSE(QFileInfo::exists(tmp()));
        EXPECT_EQ(readAll(hist()), kWindowsHistFile);
        EXPECT_FALSE(store.takeKeptDamagedCopy());
    }
}

TEST_F(HistoryStoreTest, LeftOverPlainCopy)
{
    const QByteArray plain = HistoryStore::plainText(kWindowsLines);
    // The line differs from both fixture lines, so if it turned up after the second load, the
    // plain copy would have been read instead of the encrypted file.
    const QStringList newer{QStringLiteral("2024/05/05 (日) 10:00:00,newer,1,byte,1.000,Kbps,0.001,Mbps,0")};

    // Without "Kestrin.hist": the copy is the history; it stays until a save has the lines encrypted.
    ASSERT_TRUE(writeAll(tmp(), plain));
    // A stale older temp file beside the copy must not stop the load, and the save below removes
    // it.
    ASSERT_TRUE(writeAll(tmp1(), "old"));
    const auto loaded = store.load();
    ASSERT_TRUE(loaded);
    const HistoryStore::LoadReport& report = *loaded;
    EXPECT_TRUE(report.fromLeftOverTemp);
    EXPECT_EQ(store.lines(), kWindowsLines);
    EXPECT_TRUE(QFileInfo::exists(tmp())) << "reading never writes";
    EXPECT_FALSE(QFileInfo::exists(hist()));
    // A fresh store reads the copy too, so a restart after this load would still find the history.
    EXPECT_EQ(reloaded(), kWindowsLines);
    ASSERT_TRUE(store.save());
    EXPECT_FALSE(QFileInfo::exists(tmp()));
    EXPECT_FALSE(QFileInfo::exists(tmp1()));
    EXPECT_EQ(readAll(hist()), kWindowsHistFile);

    // Beside "Kestrin.hist": the encrypted file wins, and the next save removes the copy.
    ASSERT_TRUE(writeAll(tmp(), HistoryStore::plainText(newer)));
    const auto again = store.load();
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->fromLeftOverTemp);
    EXPECT_EQ(store.lines(), kWindowsLines);
    ASSERT_TRUE(store.save());
    EXPECT_FALSE(QFileInfo::exists(tmp()));
}

// A file that does not load cleanly is never rewritten by reading; the save that replaces it first keeps
// the original beside it, once.
TEST_F(HistoryStoreTest, DamagedFileIsKeptAsideBeforeTheFirstSave)
{
    struct Case
    {
        const char* name;
        QByteArray file;
        bool linesAfterTheStartIntact;
    };
    // Each variant changes one byte of the good file by XOR: bit 0x40 at index 5, bit 0x01 at
    // index 0. Every other byte stays as written, so the second line can still be recovered.
    QByteArray flippedStart = kWindowsHistFile;
    flippedStart[5] = char(flippedStart[5] ^ 0x40);
    QByteArray flippedFirst = kWindowsHistFile;
    flippedFirst[0] = char(flippedFirst[0] ^ 0x01);
    const Case cases[] = {
        {"a flipped byte in the first block", flippedStart, true},
        {"the very first byte flipped", flippedFirst, true},
        {"random junk", QByteArray::fromHex(QByteArray("0123456789abcdeffedcba9876543210").repeated(20)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole folder is emptied so that a damaged copy kept by the previous case does not
        // count toward the one-copy check at the end of the loop.
        QDir(dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir.path()));
        ASSERT_TRUE(writeAll(hist(), c.file));

        const auto loaded = store.load();
        ASSERT_TRUE(loaded);
        const HistoryStore::LoadReport& report = *loaded;
        EXPECT_TRUE(report.damaged);
        EXPECT_FALSE(report.upgradedFromShiftJis) << "damage is not an older version's Shift-JIS";
        EXPECT_EQ(readAll(hist()), c.file) << "reading never writes";
        // In the one-byte cases, only the first line may be lost; the second must match exactly.
        if (c.linesAfterTheStartIntact) {
            ASSERT_EQ(store.lines().size(), 2);
            EXPECT_EQ(store.lines().at(1), kWindowsLines.at(1)) << "the weekday is not garbled";
        }

        // Appending gives the save new content to write, so the damaged original has to be kept
        // aside before the file is replaced.
        store.append(QStringLiteral("new line"));
        ASSERT_TRUE(store.save());
        const auto kept = store.takeKeptDamagedCopy();
        ASSERT_TRUE(kept);
        EXPECT_TRUE(QFileInfo(*kept).fileName().startsWith("Kestrin.hist.damaged-"));
        // The name length fixes the suffix at fourteen characters, the length of the
        // YYYYMMDDHHNNSS pattern.
        EXPECT_EQ(QFileInfo(*kept).fileName().size(), QString("Kestrin.hist.damaged-YYYYMMDDHHNNSS").size());
        EXPECT_EQ(readAll(*kept), c.file);
        EXPECT_EQ(reloaded().last(), QStringLiteral("new line"));

        // Said once: the next save has a clean file to replace.
        ASSERT_TRUE(store.save());
        EXPECT_FALSE(store.takeKeptDamagedCopy());
        // Exactly one kept file remains in the folder; the second save finds a clean history and
        // keeps nothing more.
        EXPECT_EQ(QDir(dir.path()).entryList({"Kestrin.hist.damaged-*"}).size(), 1);
    }
}

TEST_F(HistoryStoreTest, HistoryPathThatIsAFolderIsAnError)
{
    // mkpath puts a folder where the history file belongs, so both reading and writing fail with a
    // real file-system error rather than a missing file.
    ASSERT_TRUE(QDir().mkpath(hist()));
    // The history's own message, and the file with the cause as detail.
    const auto loaded = store.load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, HistoryStore::kLoadFailed);
    // The detail names the path with native separators, so the check converts hist() the same way.
    EXPECT_TRUE(loaded.error().detail.contains(QDir::toNativeSeparators(hist()))) << loaded.error().text().toStdString();
    const Status saved = store.save();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, HistoryStore::kSaveFailed);
    EXPECT_TRUE(saved.error().detail.contains(QDir::toNativeSeparators(hist())));
    // The failed save must leave the folder in place.
    EXPECT_TRUE(QFileInfo(hist()).isDir());
}

TEST_F(HistoryStoreTest, MissingDamagedAndPartialFilesStillLoad)
{
    const QByteArray good = kWindowsHistFile;
    struct Case
    {
        const char* name;
        std::optional<QByteArray> file;  // nullopt: no file at all
        qsizetype intactLines;           // leading lines that must come back unchanged
    };
    // A missing file and an empty file both load as no lines; the first 100 bytes of the good file
    // are expected to give back its first line; 500 bytes of 0x5a give no intact line.
    const Case cases[] = {
        {"missing", std::nullopt, 0},
        {"empty", QByteArray(), 0},
        {"cut after the first line", good.left(100), 1},
        {"foreign bytes", QByteArray(500, '\x5a'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(hist());
        if (c.file) {
            ASSERT_TRUE(writeAll(hist(), *c.file));
        }
        // A stale line set before each load shows that load replaces the lines instead of adding
        // to them, even when there is no file.
        store.setLines({QStringLiteral("stale")});
        // Every case must load successfully: damage reduces what comes back but does not count as
        // a failure.
        EXPECT_TRUE(store.load());
        EXPECT_FALSE(store.lines().contains(QStringLiteral("stale")));
        // ASSERT_GE protects the index loop below; recovered lines beyond the intact ones are
        // allowed.
        ASSERT_GE(store.lines().size(), c.intactLines);
        for (qsizetype i = 0; i < c.intactLines; ++i)
            EXPECT_EQ(store.lines().at(i), kWindowsLines.at(i));
    }
}

TEST_F(HistoryStoreTest, DeletingTheBestLineKeepsTheFigures)
{
    store.setLines({QStringLiteral("2022/07/06 (水) 10:00:00,a,1,byte,1.000,Kbps,0.001,Mbps,0"), kWindowsLines[0],
                    kWindowsLines[1]});
    ASSERT_TRUE(store.save());
    // lineIndex 1 points at kWindowsLines[0], the second of the three lines, whose date the best
    // carries.
    PersonalBest best{QStringLiteral("2022/07/07 (木) 14:05:09"), 87500.0, 85.449, 1};
    const QString lockFile = QDir(dir.path()).filePath(QStringLiteral(".lock"));
    // As the main window hands back its delete commands.
    const auto takeEdit = [&](const QStringList& edited) {
        // fromEdit pairs the store's current lines with the edited list; takeWorkingCopy writes
        // the result under the lock file and updates best in place.
        return store.takeWorkingCopy(HistoryWorkingList::fromEdit(store.lines(), edited), best, lockFile);
    };

    // {{0}, 0} selects row 0 with row 0 current; deleting the first line moves the best line from
    // index 1 to 0.
    const auto afterOther = HistoryCommands::deleteSelected(store.lines(), {{0}, 0});
    ASSERT_TRUE(afterOther);
    ASSERT_TRUE(takeEdit(*afterOther));
    EXPECT_EQ(best.lineIndex, 0) << "the best line moved up";

    // Row 0 is now the best line itself: after it is deleted, lineIndex becomes kNoLine while the
    // date and speeds stay.
    const auto afterBest = HistoryCommands::deleteSelected(store.lines(), {{0}, 0});
    ASSERT_TRUE(takeEdit(*afterBest));
    EXPECT_EQ(best.lineIndex, PersonalBest::kNoLine);
    EXPECT_EQ(best.dateText, QStringLiteral("2022/07/07 (木) 14:05:09"));
    EXPECT_EQ(best.maxMbps, 85.449);
    EXPECT_EQ(reloaded(), QStringList{kWindowsLines[1]});

    // An empty edit clears the whole history, and the figures still survive.
    ASSERT_TRUE(takeEdit({}));
    EXPECT_EQ(best.lineIndex, PersonalBest::kNoLine);
    EXPECT_EQ(best.maxKbps, 87500.0);
    EXPECT_TRUE(reloaded().isEmpty());
}

TEST(HistoryCommands, SelectionRules)
{
    const QStringList lines{"a", "b", "c", "d"};
    // Selection given in click order, not list order.
    const HistorySelection firstAndThird{{2, 0}, 2};
    EXPECT_EQ(HistoryCommands::copySelected(lines, firstAndThird), QStringLiteral("a\r\nc\r\n"));
    EXPECT_EQ(HistoryCommands::deleteSelected(lines, firstAndThird), (QStringList{"b", "d"}));

    // An empty row set, or a current row of -1, counts as no selection: both commands return an
    // empty result instead of acting on anything.
    for (const HistorySelection& none : {HistorySelection{}, HistorySelection{{1}, -1}}) {
        EXPECT_FALSE(HistoryCommands::copySelected(lines, none));
        EXPECT_FALSE(HistoryCommands::deleteSelected(lines, none));
    }

    EXPECT_EQ(HistoryCommands::copyAll(lines), QStringLiteral("a\r\nb\r\nc\r\nd\r\n"));
    // copyAll on no lines gives an empty string, not a lone line break.
    EXPECT_EQ(HistoryCommands::copyAll({}), QString());
}

TEST(HistoryCommands, LimitTrimsTheOldestLines)
{
    // No load or save runs in this test, so these three paths are never used.
    HistoryStore store("h", "t", "t1");
    store.setLines({"1", "2", "3", "4", "5"});
    // A limit above the count keeps all five lines; a limit of 3 on six lines drops the three
    // oldest from the front.
    store.applyLimit(10);
    EXPECT_EQ(store.lines().size(), 5);
    store.append("6");
    store.applyLimit(3);
    EXPECT_EQ(store.lines(), (QStringList{"4", "5", "6"}));
}

TEST(HistoryCommands, EditKeepsLinesAnotherProcessAppended)
{
    const QStringList seen{"a", "b", "b", "c"};
    const QStringList edited{"a", "b"};              // one "b" and "c" deleted here
    const QStringList onDisk{"a", "b", "b", "c", "x", "b"};  // "x" and a second "b" came from elsewhere
    // onDisk begins with all of seen, and its two extra lines follow edited in their disk order,
    // the repeated b included.
    EXPECT_EQ(HistoryStore::mergeForeignLines(seen, edited, onDisk), (QStringList{"a", "b", "x", "b"}));
}

TEST(MeasurementRecordTest, ReadsBothFormsAndRefusesOthers)
{
    const auto verified = MeasurementRecord::parse(kWindowsLines[0]);
    ASSERT_TRUE(verified);
    EXPECT_TRUE(verified->verified);
    EXPECT_EQ(verified->dateText, QStringLiteral("2022/07/07 (木) 14:05:09"));
    EXPECT_EQ(verified->mbps, QStringLiteral("85.449"));
    EXPECT_EQ(verified->receiveMode, QStringLiteral("0"));
    // The verified form rebuilds byte for byte through toLine, with the weekday as a piece of its
    // own, giving eleven pieces.
    EXPECT_EQ(verified->toLine(), kWindowsLines[0]);

    // The second fixture line is the unverified form, one piece shorter, and it also round-trips.
    const auto unverified = MeasurementRecord::parse(kWindowsLines[1]);
    ASSERT_TRUE(unverified);
    EXPECT_FALSE(unverified->verified);
    EXPECT_EQ(unverified->domain, QStringLiteral("speed.example.jp:8080"));
    EXPECT_EQ(unverified->toLine(), kWindowsLines[1]);

    EXPECT_EQ(MeasurementRecord::pieces(kWindowsLines[0]).size(), 11);
    EXPECT_EQ(MeasurementRecord::pieces(kWindowsLines[1]).size(), 10);
    EXPECT_EQ(MeasurementRecord::pieces(kWindowsLines[0]).at(1), QStringLiteral("(木)"));

    // An empty string, text with no commas, a ? glued onto a verified-form line, and a line one
    // field short all fail to parse.
    for (const char* bad : {"", "garbage", "?2022/07/07 (木) 14:05:09,a,1,byte,1,Kbps,1,Mbps,0",
                            "2022/07/07 (木) 14:05:09,a,1,byte,1,Kbps,1,Mbps"})
        EXPECT_FALSE(MeasurementRecord::parse(QString::fromUtf8(bad))) << bad;
}

// A left-over "Kestrin.tmp" is the only copy of the history until "Kestrin.hist" has been
// written from it: a failed write must leave it on disk for the next start.
TEST(HistoryStorePromise, LeftOverCopyStaysWhenTheHistoryCannotBeWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    HistoryStore store = HistoryStore::inFolder(dir.path());
    const QByteArray plain = HistoryStore::plainText(kWindowsLines);
    ASSERT_TRUE(writeAll(store.tempFile(), plain));
    // "Kestrin.hist" does not exist and cannot be created: it is a link into a missing folder
    // (a permission would not stop the suite when it runs as root).
    ASSERT_TRUE(QFile::link(QDir(dir.path()).filePath("gone/Kestrin.hist"), store.historyFile()));
    ASSERT_FALSE(QFileInfo::exists(store.historyFile()));

    const auto loaded = store.load();
    // load returns either a report or an error; the error text is printed only when the load
    // fails.
    ASSERT_TRUE(loaded) << loaded.error().text().toStdString();
    EXPECT_TRUE(loaded->fromLeftOverTemp);
    EXPECT_EQ(store.lines(), kWindowsLines);
    EXPECT_EQ(readAll(store.tempFile()), plain) << "reading wrote something";

    // The save that would move the history into "Kestrin.hist" fails: the copy must stay.
    const Status failed = store.save();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, HistoryStore::kSaveFailed);
    // Only that some cause is given is checked, not its wording.
    EXPECT_FALSE(failed.error().detail.isEmpty());
    EXPECT_EQ(readAll(store.tempFile()), plain) << "the only copy of the history is gone";

    // Once the history can be written, the next save moves it into "Kestrin.hist".
    ASSERT_TRUE(QDir(dir.path()).mkdir("gone"));
    const Status saved = store.save();
    ASSERT_TRUE(saved) << saved.error().text().toStdString();
    EXPECT_FALSE(QFileInfo::exists(store.tempFile()));
    // A new store on the folder confirms the lines reached the file the link leads to.
    HistoryStore reader = HistoryStore::inFolder(dir.path());
    ASSERT_TRUE(reader.load());
    EXPECT_EQ(reader.lines(), kWindowsLines);
}
