#include "HistoryTestFiles.h"

#include "history/HistoryStore.h"
#include "history/MeasurementRecord.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace historytest;

namespace {

class HistoryStoreTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    HistoryStore store = HistoryStore::inFolder(dir.path());

    QString hist() const { return store.historyFile(); }
    QString tmp() const { return store.tempFile(); }
    QString tmp1() const { return store.oldTempFile(); }

    // What a fresh start would show.
    QStringList reloaded() const
    {
        HistoryStore again = HistoryStore::inFolder(dir.path());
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

    store.setLines({});
    ASSERT_TRUE(store.save());
    EXPECT_EQ(readAll(hist()).size(), 3) << "an empty history is the byte-order mark alone";
    EXPECT_TRUE(reloaded().isEmpty());
}

TEST_F(HistoryStoreTest, LoadsAFileWrittenByTheWindowsProgram)
{
    ASSERT_TRUE(writeAll(hist(), kWindowsHistFile));
    HistoryStore::LoadReport report;
    ASSERT_TRUE(store.load(nullptr, &report));
    EXPECT_EQ(store.lines(), kWindowsLines);
    EXPECT_FALSE(report.rewritten);
    EXPECT_EQ(readAll(hist()), kWindowsHistFile);
}

TEST_F(HistoryStoreTest, ShiftJisFromAnOlderVersionIsShownAndWrittenAsUtf8)
{
    struct Case
    {
        const char* name;
        bool encrypted;  // inside "Kestrin.hist", or as a left-over "Kestrin.tmp"
    };
    for (const Case& c : {Case{"encrypted", true}, Case{"left-over plain copy", false}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(hist());
        if (c.encrypted) {
            ASSERT_TRUE(writeAll(hist(), *HistoryStore::encryptFile(kShiftJisPlain)));
        } else {
            ASSERT_TRUE(writeAll(tmp(), kShiftJisPlain));
        }

        HistoryStore::LoadReport report;
        ASSERT_TRUE(store.load(nullptr, &report));
        EXPECT_EQ(store.lines(), kWindowsLines);
        EXPECT_TRUE(report.upgradedFromShiftJis);
        EXPECT_TRUE(report.rewritten);
        EXPECT_FALSE(QFileInfo::exists(tmp()));
        // Already UTF-8 on disk, before any further change.
        EXPECT_EQ(readAll(hist()), kWindowsHistFile);
    }
}

TEST_F(HistoryStoreTest, LeftOverPlainCopy)
{
    const QByteArray plain = HistoryStore::plainText(kWindowsLines);
    const QStringList newer{QStringLiteral("2024/05/05 (日) 10:00:00,newer,1,byte,1.000,Kbps,0.001,Mbps,0")};

    // Without "Kestrin.hist": the copy is the history, and it is encrypted at once so a
    // restart before the next measurement still finds it.
    ASSERT_TRUE(writeAll(tmp(), plain));
    ASSERT_TRUE(writeAll(tmp1(), "old"));
    HistoryStore::LoadReport report;
    ASSERT_TRUE(store.load(nullptr, &report));
    EXPECT_TRUE(report.fromLeftOverTemp);
    EXPECT_EQ(store.lines(), kWindowsLines);
    EXPECT_FALSE(QFileInfo::exists(tmp()));
    EXPECT_FALSE(QFileInfo::exists(tmp1()));
    EXPECT_EQ(readAll(hist()), kWindowsHistFile);
    EXPECT_EQ(reloaded(), kWindowsLines);

    // Beside "Kestrin.hist": the encrypted file wins and the copy goes.
    ASSERT_TRUE(writeAll(tmp(), HistoryStore::plainText(newer)));
    ASSERT_TRUE(store.load(nullptr, &report));
    EXPECT_FALSE(report.fromLeftOverTemp);
    EXPECT_EQ(store.lines(), kWindowsLines);
    EXPECT_FALSE(QFileInfo::exists(tmp()));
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
        store.setLines({QStringLiteral("stale")});
        EXPECT_TRUE(store.load());
        EXPECT_FALSE(store.lines().contains(QStringLiteral("stale")));
        ASSERT_GE(store.lines().size(), c.intactLines);
        for (qsizetype i = 0; i < c.intactLines; ++i)
            EXPECT_EQ(store.lines().at(i), kWindowsLines.at(i));
    }
}

TEST_F(HistoryStoreTest, DeletingTheBestLineKeepsTheFigures)
{
    store.setLines({QStringLiteral("2022/07/06 (水) 10:00:00,a,1,byte,1.000,Kbps,0.001,Mbps,0"), kWindowsLines[0],
                    kWindowsLines[1]});
    PersonalBest best{QStringLiteral("2022/07/07 (木) 14:05:09"), 87500.0, 85.449, 1};

    const auto afterOther = HistoryStore::deleteSelected(store.lines(), {{0}, 0});
    ASSERT_TRUE(afterOther);
    ASSERT_TRUE(store.replaceLines(*afterOther, best));
    EXPECT_EQ(best.intListindex, 0) << "the best line moved up";

    const auto afterBest = HistoryStore::deleteSelected(store.lines(), {{0}, 0});
    ASSERT_TRUE(store.replaceLines(*afterBest, best));
    EXPECT_EQ(best.intListindex, PersonalBest::kNoLine);
    EXPECT_EQ(best.sLASTDATETIME, QStringLiteral("2022/07/07 (木) 14:05:09"));
    EXPECT_EQ(best.lMAXMbps, 85.449);
    EXPECT_EQ(reloaded(), QStringList{kWindowsLines[1]});

    ASSERT_TRUE(store.replaceLines(HistoryStore::deleteAll(), best));
    EXPECT_EQ(best.intListindex, PersonalBest::kNoLine);
    EXPECT_EQ(best.lMAXKbps, 87500.0);
    EXPECT_TRUE(reloaded().isEmpty());
}

TEST(HistoryCommands, SelectionRules)
{
    const QStringList lines{"a", "b", "c", "d"};
    // Selection given in click order, not list order.
    const HistorySelection firstAndThird{{2, 0}, 2};
    EXPECT_EQ(HistoryStore::copySelected(lines, firstAndThird), QStringLiteral("a\r\nc\r\n"));
    EXPECT_EQ(HistoryStore::deleteSelected(lines, firstAndThird), (QStringList{"b", "d"}));

    for (const HistorySelection& none : {HistorySelection{}, HistorySelection{{1}, -1}}) {
        EXPECT_FALSE(HistoryStore::copySelected(lines, none));
        EXPECT_FALSE(HistoryStore::deleteSelected(lines, none));
    }

    EXPECT_EQ(HistoryStore::copyAll(lines), QStringLiteral("a\r\nb\r\nc\r\nd\r\n"));
    EXPECT_EQ(HistoryStore::copyAll({}), QString());
}

TEST(HistoryCommands, LimitTrimsTheOldestLines)
{
    HistoryStore store("h", "t", "t1");
    store.setLines({"1", "2", "3", "4", "5"});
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
    EXPECT_EQ(verified->toLine(), kWindowsLines[0]);

    const auto unverified = MeasurementRecord::parse(kWindowsLines[1]);
    ASSERT_TRUE(unverified);
    EXPECT_FALSE(unverified->verified);
    EXPECT_EQ(unverified->domain, QStringLiteral("speed.example.jp:8080"));
    EXPECT_EQ(unverified->toLine(), kWindowsLines[1]);

    EXPECT_EQ(MeasurementRecord::pieces(kWindowsLines[0]).size(), 11);
    EXPECT_EQ(MeasurementRecord::pieces(kWindowsLines[1]).size(), 10);
    EXPECT_EQ(MeasurementRecord::pieces(kWindowsLines[0]).at(1), QStringLiteral("(木)"));

    for (const char* bad : {"", "garbage", "?2022/07/07 (木) 14:05:09,a,1,byte,1,Kbps,1,Mbps,0",
                            "2022/07/07 (木) 14:05:09,a,1,byte,1,Kbps,1,Mbps"})
        EXPECT_FALSE(MeasurementRecord::parse(QString::fromUtf8(bad))) << bad;
}
