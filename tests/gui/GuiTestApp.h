#pragma once

#include <QApplication>

// The QApplication of the window tests. Never destroyed: Qt's GUI globals are gone by the time static
// destructors run.
inline QApplication& guiApplication()
{
    if (!qApp) {
        static int argc = 1;
        static char name[] = "kestrin-gui-test";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    return *qobject_cast<QApplication*>(qApp);
}
