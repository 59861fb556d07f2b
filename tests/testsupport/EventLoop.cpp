/*
 * Gives tests one lazily created QCoreApplication, and a loop that pumps its events until a
 * condition holds or a time limit passes.
 */
#include "EventLoop.h"

#include <QThread>

QCoreApplication& coreApplication()
{
    if (!QCoreApplication::instance()) {
        // argc and argv are static because QCoreApplication keeps references to them for its whole
        // life.
        static int argc = 1;
        static char name[] = "kestrin-test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    return *QCoreApplication::instance();
}

bool processEventsUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Each round handles events for up to 20 ms, then sleeps 1 ms; the last done() call below also
    // catches a condition met in the final round.
    while (!done() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return done();
}
