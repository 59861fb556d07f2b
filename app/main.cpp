/*
 * Creates a TfrmSpeedtest window over a MemoryMeasurementStore and runs Qt's event loop until the
 * application quits.
 */
#include "app/TfrmSpeedtest.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("ケストリン"));
    MemoryMeasurementStore store;
    TfrmSpeedtest window(store);
    window.show();
    return app.exec();
}
