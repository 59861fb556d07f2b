#include "measure/MeasurementStore.h"

#include <gtest/gtest.h>

namespace {

QString dayLine(const QString& date)
{
    return date + QStringLiteral(",speed.example.jp,28000000,byte,1000.000,Kbps,1.000,Mbps,0");
}

ResultFigures result(double mbps)
{
    ResultFigures figures;
    figures.dateText = QStringLiteral("new");
    figures.line = dayLine(figures.dateText);
    figures.verified = true;
    figures.mbps = mbps;
    figures.kbps = mbps * 1024;
    return figures;
}

// The history limit is applied when a result is stored, and only then: every surplus oldest line goes at
// once, lines still waiting from an earlier failed store count, and the best's line is looked up again.
TEST(StoreResult, CutsTheHistoryToItsLimit)
{
    struct Case
    {
        const char* what;
        int limit;
        int stored;        // lines "day0".."dayN-1" already in the history
        int pending;       // lines "late0".. waiting from an earlier store
        int bestAt;        // the best's stored line, -1 for no best yet
        double mbps;       // of the new result; the best runs at 50
        QStringList dates; // of the history afterwards
        QString bestDate;
        int bestLine;
    };
    const Case cases[] = {
        {"every surplus line at once", 3, 5, 0, 4, 10, {"day3", "day4", "new"}, "day4", 1},
        {"best among the removed lines", 3, 5, 0, 1, 10, {"day3", "day4", "new"}, "day1", PersonalBest::kNoLine},
        {"at the limit nothing goes", 3, 2, 0, 0, 10, {"day0", "day1", "new"}, "day0", 0},
        {"waiting lines count", 3, 2, 1, 1, 10, {"day1", "late0", "new"}, "day1", 0},
        {"new best on the last line", 2, 3, 0, 0, 100, {"day2", "new"}, "new", 1},
        {"a limit of one keeps the newest", 1, 4, 2, -1, 100, {"new"}, "new", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryMeasurementStore store;
        store.setHistoryLimit(c.limit);
        for (int n = 0; n < c.stored; ++n)
            store.historyLines() << dayLine(QStringLiteral("day%1").arg(n));
        for (int n = 0; n < c.pending; ++n)
            store.pendingLines() << dayLine(QStringLiteral("late%1").arg(n));
        PersonalBest best;
        if (c.bestAt >= 0) {
            best.dateText = QStringLiteral("day%1").arg(c.bestAt);
            best.maxMbps = 50;
            best.maxKbps = 50 * 1024;
            best.lineIndex = c.bestAt;
        }

        const StoredResult stored = storeResult(store, result(c.mbps), best);
        EXPECT_TRUE(stored.status);
        QStringList dates;
        for (const QString& line : store.historyLines())
            dates << line.section(u',', 0, 0);
        EXPECT_EQ(dates, c.dates);
        EXPECT_TRUE(store.pendingLines().isEmpty());
        EXPECT_EQ(stored.best.dateText, c.bestDate);
        EXPECT_EQ(stored.best.lineIndex, c.bestLine);
    }
}

} // namespace
