#pragma once

#include "app/AppController.h"
#include "app/AppSession.h"
#include "settings/SettingsFile.h"
#include "gui/MainWindow.h"
#include "gui/Theme.h"

#include <QApplication>
#include <QDir>
#include <QStyle>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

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

// Where a test start's services are.
struct TestServers
{
    QString listHost;
    QString testFileHost;
    QString caFile;
};

// One start of the program in a folder of its own, as main() starts it: session, controller, window.
// The settings name the test's services before the session reads them.
struct TestStart
{
    static Startup::Options optionsFor(const QString& folder, const TestServers& servers)
    {
        Startup::Options options;
        options.programFolder = QDir(folder).filePath("program");
        options.appDataFolder = QDir(folder).filePath("appdata");
        options.arguments = {"kestrin"};
        const QString dataFolder = QDir(options.appDataFolder).filePath("Orvane Software/Kestrin64");
        QDir().mkpath(dataFolder);
        QDir().mkpath(options.programFolder);
        const Status written = SettingsFile(QDir(dataFolder).filePath("Kestrin.ini")).update([&](IniFile& ini) {
            if (!servers.listHost.isEmpty())
                ini.writeString(u"SERVER", u"LISTHOST", servers.listHost);
            if (!servers.testFileHost.isEmpty())
                ini.writeString(u"SERVER", u"TESTFILEHOST", servers.testFileHost);
            if (!servers.caFile.isEmpty())
                ini.writeString(u"SERVER", u"CAFILE", servers.caFile);
            return true;
        });
        EXPECT_TRUE(written.ok()) << written.error().text().toStdString();
        return options;
    }

    TestStart(const QString& folder, const TestServers& servers,
              AppSession::FixedTargetSource source = AppSession::FixedTargetSource::BuiltIn)
        : session(optionsFor(folder, servers), source), controller(session), window(controller)
    {
    }

    AppSession session;
    AppController controller;
    MainWindow window;
};

// A named child of a window; a missing name fails the test (the caller then stops on the null pointer).
template <typename T>
T* child(QWidget& window, const char* name)
{
    T* found = window.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Set KESTRIN_SCREENSHOT_DIR to keep pictures of windows at the interesting moments, as <name>.png.
inline void keepPicture(QWidget& window, const char* name)
{
    const QByteArray dir = qgetenv("KESTRIN_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        window.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name) + ".png"));
}

// The same in the dark mode a dark desktop gets.
inline void keepDarkPicture(QWidget& window, const char* name)
{
    if (qEnvironmentVariableIsEmpty("KESTRIN_SCREENSHOT_DIR"))
        return;
    const QString previousStyle = QApplication::style()->name();
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(Theme::darkPalette());
    QTest::qWait(50);
    keepPicture(window, name);
    QApplication::setStyle(previousStyle);
    QApplication::setPalette(QPalette());
    QTest::qWait(50);
}
