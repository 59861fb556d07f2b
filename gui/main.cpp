#include "app/AppController.h"
#include "app/AppSession.h"
#include "gui/GuiStartup.h"
#include "gui/MainWindow.h"
#include "gui/SingleInstance.h"
#include "gui/Theme.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // No application display name: Qt would append it to every dialog's title, and the titles are the
    // program's own. The desktop file name lets the desktop match the window to its launcher and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("kestrin"));

    // A second start hands over to the running window and ends before it creates anything.
    SingleInstance instance;
    if (instance.start() == SingleInstance::Role::Secondary)
        return 0;

    installMessageFilter(app);
    loadJapaneseButtonTexts(app);

    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("kestrin")));
    // Before the first window, so that it opens in the desktop's mode.
    Theme::followDesktop(&app);

    Startup::Options options;
    options.arguments = QApplication::arguments();
    // The window paints before the list server answers: the fixed targets arrive on their own.
    AppSession session(options, AppSession::FixedTargetSource::Later);
    AppController controller(session);

    MainWindow window(controller);
    QObject::connect(&instance, &SingleInstance::raiseRequested, &window, &MainWindow::bringToFront);
    controller.fetchFixedTargets();
    window.show();
    return app.exec();
}
