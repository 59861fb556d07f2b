#include "app/AppSession.h"
#include "gui/MessageBox.h"
#include "gui/GuiStartup.h"
#include "gui/SingleInstance.h"
#include "gui/MainWindow.h"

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
    AppSession session(options);

    MainWindow window(session.store());
    FormCreate(window, session);
    QObject::connect(&instance, &SingleInstance::raiseRequested, &window, [&window] { bringToFront(window); });
    window.show();
    return app.exec();
}
