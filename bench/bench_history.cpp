// How long the history window takes with a full history (1,000 records, the largest limit):
// opening it in the details view and in the chart view, switching days and sorting.
// Prints one table; each step is measured from the call until the window is painted.
#include "gui/HistoryWindow.h"
#include "gui/SpeedChart.h"

#include "BenchStats.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QTreeWidget>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Sets the number of generated history lines; the hover step uses index kRecords / 2 = 500, and
// the last step selects rows 0 to 999.
constexpr int kRecords = 1000;
// Each step is repeated this many times; a row reports the median and worst of these runs.
constexpr int kRuns = 25;
// A step passes when its median is below this value; one failing step makes main return 1.
constexpr double kBudgetMs = 100;

// Makes seven records per day from 2024/01/01, so the 1,000 records span 143 days. For example, n
// = 8 falls on 2024/01/02 at 08:08:56 (6 + 1·2 hours, 8 minutes, 56 seconds).
QStringList fullHistory()
{
    QStringList lines;
    const QDate first(2024, 1, 1);
    const QLocale locale;
    for (int n = 0; n < kRecords; ++n) {
        const QDate day = first.addDays(n / 7);
        // Gives roughly 10 to 102 Mbps: a sine swing of ±40 plus n % 13. The Kbps field is this
        // value times 1024.
        const double mbps = 50 + 40 * std::sin(n / 9.0) + (n % 13);
        QString line = day.toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral(" (") +
                       locale.dayName(day.dayOfWeek(), QLocale::ShortFormat) + QStringLiteral(") ") +
                       QTime(6 + n % 7 * 2, n % 60, (n * 7) % 60).toString(QStringLiteral("HH:mm:ss")) +
                       QStringLiteral(",speed%1.example.test,%2,byte,%3,Kbps,%4,Mbps,0")
                           .arg(n % 5)
                           .arg(n % 4 == 0 ? 28000000 : 10485760)
                           .arg(mbps * 1024, 0, 'f', 3)
                           .arg(mbps, 0, 'f', 3);
        // Records 0, 97, …, 970 (11 lines) get a leading '?' and lose everything from their last
        // comma.
        if (n % 97 == 0)
            line = QLatin1Char('?') + line.left(line.lastIndexOf(QLatin1Char(',')));
        lines << line;
    }
    return lines;
}

struct Figures
{
    double median = 0;
    double worst = 0;
    double cpuMedian = 0;  // this thread's processor time: what the step costs on a busy machine
};

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Converts seconds and nanoseconds of this thread's processor time to milliseconds.
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// `step` is timed together with the paint it causes.
Figures measure(HistoryWindow& window, const std::function<void()>& prepare, const std::function<void()>& step)
{
    std::vector<double> times;
    std::vector<double> cpu;
    for (int run = 0; run < kRuns; ++run) {
        // Each run calls prepare first and then drains pending events, so any work that prepare
        // queues stays out of the timed span that follows.
        prepare();
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        // The step and the window.grab() after it both fall between these readings; grab renders
        // the window, so the time includes painting.
        const double cpuStart = threadCpuMs();
        step();
        (void)window.grab();
        cpu.push_back(threadCpuMs() - cpuStart);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // Returns the median and worst wall time over the kRuns runs, and the median thread processor
    // time.
    return {median(times), worst(times), median(cpu)};
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    // Returns the first field of /proc/loadavg, the one-minute average, or "?" where the file
    // cannot be opened.
    return file.open(QIODevice::ReadOnly) ? file.readLine().split(' ').value(0) : QByteArray("?");
}

} // namespace

int main(int argc, char** argv)
{
    // Uses the offscreen platform unless the caller chose one, so the benchmark needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList history = fullHistory();

    QElapsedTimer created;
    created.start();
    HistoryWindow window;
    window.resize(600, 400);
    window.show();
    // This time covers construction, resizing and show, measured once.
    const double createMs = double(created.nsecsElapsed()) / 1e6;

    // Steps given this prepare run on whatever state the previous run left.
    const auto nothing = [] {};
    const auto chartView = [&] { window.setView(HistoryWindow::View::Chart); };
    struct Row
    {
        const char* step;
        Figures figures;
    };
    // The rows are measured in array order on one window, so each row starts from the state the
    // row before it left.
    const Row rows[] = {
        {"open, details view", measure(window, nothing, [&] { window.setWorkingList(history); })},
        {"open, chart view", measure(window, nothing, [&] {
             window.setWorkingList(history);
             window.setView(HistoryWindow::View::Chart);
         })},
        {"chart: hover a point", measure(window, chartView, [&] {
             // Switches to the chart view before each run, so only the hover itself is timed.
             window.chart()->setHoveredPoint(kRecords / 2);
         })},
        {"select a day", measure(window, [&] { window.setWorkingList(history); }, [&] {
             QTreeWidgetItem* root = window.dayTree()->topLevelItem(0);
             // Picks the middle child of the first day; for 5 children that is index 2.
             window.dayTree()->setCurrentItem(root->child(root->childCount() / 2));
         })},
        {"sort by Mbps (header click)", measure(window, [&] { window.setWorkingList(history); },
                                                [&] { window.clickHeader(4); })},
        {"select every record", measure(window, [&] { window.setWorkingList(history); }, [&] {
             QList<int> all;
             for (int i = 0; i < kRecords; ++i)
                 all << i;
             window.selectRows(all);
         })},
    };

    std::printf("History window with %d records (%d runs each, until painted; load average %s)\n\n", kRecords, kRuns,
                loadAverage().constData());
    std::printf("| step                         | median ms | worst ms | CPU median ms | budget ms | median / budget |\n");
    std::printf("|------------------------------|----------:|---------:|--------------:|----------:|----------------:|\n");
    std::printf("| create the window (once)     | %9.2f | %8.2f | %13s | %9s | %15s |\n", createMs, createMs, "-", "-", "-");
    bool within = true;
    for (const Row& row : rows) {
        std::printf("| %-28s | %9.2f | %8.2f | %13.2f | %9.0f | %14.1f%% |\n", row.step, row.figures.median,
                    row.figures.worst, row.figures.cpuMedian, kBudgetMs, 100 * row.figures.median / kBudgetMs);
        // Once any median reaches the budget, this stays false.
        within = within && row.figures.median < kBudgetMs;
    }
    return within ? 0 : 1;
}
