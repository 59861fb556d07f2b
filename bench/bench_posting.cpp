// How long the posting window takes to open while the list server cannot answer, against the time a
// plain curl list request to the local service takes. Prints one table.
#include "gui/MessageBox.h"
#include "gui/PostingWindow.h"

#include "tests/testsupport/LocalServer.h"
#include "tests/testsupport/LoopbackListener.h"

#include "BenchStats.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

constexpr int kRounds = 15;
const QString kLine = QStringLiteral("2022/07/07 (木) 21:05:33,192.0.2.10,31457280,byte,81234.567,Kbps,79.331,Mbps,0");

PostingWindow::Config configFor(const QTemporaryDir& dir, const QString& host, const QString& caFile)
{
    PostingWindow::Config config;
    config.flow.boardHost = host;
    config.flow.listHost = host;
    config.flow.caFile = caFile;
    config.flow.settingsFile = dir.filePath(QStringLiteral("Kestrin.ini"));
    config.lists.listHost = host;
    config.lists.caFile = caFile;
    config.lists.timeoutMs = 30000;
    config.lists.lineKind = {dir.filePath(QStringLiteral("line_kind.dat")), dir.filePath(QStringLiteral("Default_line_kind.dat"))};
    config.lists.lineSupplier = {dir.filePath(QStringLiteral("line_supplier.dat")),
                                 dir.filePath(QStringLiteral("Default_line_supplier.dat"))};
    config.lists.provider = {dir.filePath(QStringLiteral("provider.dat")), dir.filePath(QStringLiteral("Default_provider.dat"))};
    return config;
}

// From the command to a painted window with every box filled from the fallbacks. The window is
// created once at start-up and reused for every opening.
double openMs(PostingWindow& window)
{
    QElapsedTimer timer;
    timer.start();
    window.openFor(kLine, {QStringLiteral("ＯＳ： Debian")});
    window.repaint();
    QCoreApplication::processEvents();
    const double elapsed = timer.nsecsElapsed() / 1e6;
    window.hide();
    return elapsed;
}

double createMs(const PostingWindow::Config& config)
{
    QElapsedTimer timer;
    timer.start();
    PostingWindow window(config);
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    MessageBox::setAutomatic(true);
    QTemporaryDir dir;

    LocalServer server;
    if (!server.start()) {
        std::fprintf(stderr, "kestrin-server: %s\n", qPrintable(server.errorText()));
        return 1;
    }
    const LoopbackListener silentListener;  // its connections are completed by the kernel and never answered
    if (silentListener.port() == 0) {
        std::fprintf(stderr, "no silent listener\n");
        return 1;
    }
    const QString silentHost = silentListener.url("https");

    // In the program the main window is already on the screen when the posting window first opens:
    // fonts, style and the platform window system are loaded by then.
    {
        QWidget warmUp;
        auto* text = new QLabel(QStringLiteral("ケストリン"), &warmUp);
        text->adjustSize();
        warmUp.show();
        warmUp.repaint();
        QCoreApplication::processEvents();
    }

    PostingWindow silentWindow(configFor(dir, silentHost, {}));
    PostingWindow answeringWindow(configFor(dir, server.httpsUrl({}), server.caFile()));
    std::vector<double> silent;
    std::vector<double> answering;
    std::vector<double> created;
    for (int round = 0; round < kRounds; ++round) {
        silent.push_back(openMs(silentWindow));
        answering.push_back(openMs(answeringWindow));
        created.push_back(createMs(configFor(dir, silentHost, {})));
    }

    // The peer: one curl request for the provider list from the same service.
    std::vector<double> curl;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        QProcess::execute(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                                   QStringLiteral("--cacert"), server.caFile(), QStringLiteral("-u"),
                                                   LocalServer::listUser() + u':' + LocalServer::listPassword(),
                                                   server.httpsUrl(QStringLiteral("/kstdat/provider.php"))});
        curl.push_back(timer.nsecsElapsed() / 1e6);
    }

    // The first opening of each window builds its native window and lays it out; it is reported on its own.
    const double firstSilent = silent.front();
    silent.erase(silent.begin());
    const double firstAnswering = answering.front();
    answering.erase(answering.begin());

    std::printf("%-44s %10s %10s %12s\n", "case (median of 14 reopenings, worst)", "median", "worst", "vs curl");
    std::printf("%-44s %7.1f ms %10s %12.2f\n", "first opening, list host silent", firstSilent, "-",
                firstSilent / median(curl));
    std::printf("%-44s %7.1f ms %10s %12.2f\n", "first opening, list service answering", firstAnswering, "-",
                firstAnswering / median(curl));
    std::printf("%-44s %7.1f ms %7.1f ms %12.2f   (target well under 100 ms)\n", "open, list host accepts and never answers",
                median(silent), worst(silent), median(silent) / median(curl));
    std::printf("%-44s %7.1f ms %7.1f ms %12.2f\n", "open, local list service answering", median(answering),
                worst(answering), median(answering) / median(curl));
    std::printf("%-44s %7.1f ms %7.1f ms %12.2f   (once, at program start)\n", "create the window", median(created),
                worst(created), median(created) / median(curl));
    std::printf("%-44s %7.1f ms %7.1f ms %12s\n", "curl: one list request to the local service", median(curl),
                worst(curl), "1.00");
    std::fflush(stdout);
    // Requests to the silent host are still waiting on their helper threads; nothing needs them.
    std::_Exit(0);
}
