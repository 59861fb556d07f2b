#include "app/AppSession.h"
#include "gui/MessageBox.h"
#include "gui/GuiStartup.h"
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


// One start of the program in a folder of its own: session, window, FormCreate.
struct Start
{
    explicit Start(const QTemporaryDir& dir)
        : session([&] {
              Startup::Options options;
              options.programFolder = dir.filePath("program");
              options.appDataFolder = dir.filePath("appdata");
              options.arguments = {"kestrin"};
              return options;
          }(),
                  false),
          window(session.store())
    {
        FormCreate(window, session);
    }
    AppSession session;
    MainWindow window;
};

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
    {
        Start first(dir);
        bool ended = false;
        DownloadWorker::Outcome outcome = DownloadWorker::Outcome::Running;
        QObject::connect(&first.window.run(), &MeasurementRun::runEnded, [&](DownloadWorker::Outcome o) {
            outcome = o;
            ended = true;
        });
        first.window.edit1->setCurrentText(url);
        ASSERT_EQ(first.window.run().startRun(url), 0);
        ASSERT_TRUE(processEventsUntil([&] { return ended; }));
        ASSERT_EQ(outcome, DownloadWorker::Outcome::Completed) << MessageBox::shownMessages().join('|').toStdString();
        bestMbps = first.window.lblBestMbps->text();
        ASSERT_FALSE(bestMbps.isEmpty()) << first.window.ListBox1->item(0)->text().toStdString();
        first.window.show();
        EXPECT_TRUE(first.window.close());
    }
    Start second(dir);
    EXPECT_EQ(second.window.edit1->currentText(), url);
    EXPECT_EQ(second.window.lblBestMbps->text(), bestMbps);
    ASSERT_EQ(second.window.ListBox1->count(), 1);
    EXPECT_EQ(second.window.run().best().intListindex, 0);
}

} // namespace
