/*
 * Runs one measurement against a local server with a paced download, closes the main window, then
 * starts a second session on the same data folder. The second session must bring back the URL box
 * text, the best-speed label and a one-entry history whose best record is that entry. The inner
 * block destroys the first session before the second one starts.
 */
#include "app/AppSession.h"
#include "gui/MessageBox.h"
#include "gui/MainWindow.h"

#include "GuiTestApp.h"
#include "../testsupport/EventLoop.h"
#include "../testsupport/LocalServer.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {


TEST(Restart, UrlBoxBestAndHistorySurviveARestart)
{
    guiApplication();
    MessageBox::setAutomatic(true);
    LocalServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    QTemporaryDir dir;
    // Paced so that the whole-millisecond timer sees a duration: a zero duration gives a speed of 0.
    const QString url = server.httpUrl("/ksts/rate=400000000/size/2000000.jpg");
    QString bestMbps;
    const TestServers servers{server.httpsUrl(""), server.httpUrl(""), server.caFile()};
    {
        TestStart first(dir.path(), servers);
        bool ended = false;
        MeasurementRun::Outcome outcome = MeasurementRun::Outcome::Failed;
        // Records the outcome and stops the wait once runEnded fires.
        QObject::connect(&first.window.run(), &MeasurementRun::runEnded, [&](MeasurementRun::Outcome o) {
            outcome = o;
            ended = true;
        });
        first.window.setUrlBoxText(url);
        first.window.start();
        ASSERT_TRUE(processEventsUntil([&] { return ended; }));
        // On failure the messages shown so far are joined into the assertion text.
        ASSERT_EQ(outcome, MeasurementRun::Outcome::Completed) << MessageBox::shownMessages().join('|').toStdString();
        bestMbps = child<QLabel>(first.window, "bestMbpsLabel")->text();
        ASSERT_FALSE(bestMbps.isEmpty());
        first.window.show();
        // close must succeed on the shown window; the session is then destroyed at the end of the
        // block.
        EXPECT_TRUE(first.window.close());
    }
    TestStart second(dir.path(), servers);
    EXPECT_EQ(second.window.urlBoxText(), url);
    EXPECT_EQ(child<QLabel>(second.window, "bestMbpsLabel")->text(), bestMbps);
    ASSERT_EQ(child<QListWidget>(second.window, "historyList")->count(), 1);
    EXPECT_EQ(second.window.run().best().lineIndex, 0);
}

} // namespace
