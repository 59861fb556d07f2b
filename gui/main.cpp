#include "app/AppController.h"
#include "app/AppSession.h"
#include "gui/GuiStartup.h"
#include "gui/MainWindow.h"
#include "gui/SingleInstance.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("ケストリン"));

    // A second start hands over to the running window and ends before it creates anything.
    SingleInstance instance;
    if (instance.start() == SingleInstance::Role::Secondary)
        return 0;

    installMessageFilter(app);
    loadJapaneseButtonTexts(app);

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
