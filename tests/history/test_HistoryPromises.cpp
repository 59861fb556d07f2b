#include "HistoryTestFiles.h"

#include "history/HistoryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace historytest;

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

    QString error;
    HistoryStore::LoadReport report;
    ASSERT_TRUE(store.load(&error, &report)) << error.toStdString();
    EXPECT_TRUE(report.fromLeftOverTemp);
    EXPECT_EQ(store.lines(), kWindowsLines);
    EXPECT_EQ(readAll(store.tempFile()), plain) << "reading wrote something";

    // The save that would move the history into "Kestrin.hist" fails: the copy must stay.
    EXPECT_FALSE(store.save(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(store.tempFile()), plain) << "the only copy of the history is gone";

    // Once the history can be written, the next save moves it into "Kestrin.hist".
    ASSERT_TRUE(QDir(dir.path()).mkdir("gone"));
    ASSERT_TRUE(store.save(&error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(store.tempFile()));
    HistoryStore reader = HistoryStore::inFolder(dir.path());
    ASSERT_TRUE(reader.load());
    EXPECT_EQ(reader.lines(), kWindowsLines);
}
