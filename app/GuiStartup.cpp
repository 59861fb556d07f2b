/*
 * Start-up helpers for the window. An application-wide event filter drops one event type, and a Qt
 * translation is loaded for the standard buttons. FormCreate fills the main window from the
 * session and binds its clear-best and closing hooks to synchronous settings writes.
 */
#include "app/GuiStartup.h"

#include "app/AppSession.h"
#include "app/GuiMessageBox.h"
#include "app/TfrmSpeedtest.h"

#include <QApplication>
#include <QComboBox>
#include <QLibraryInfo>
#include <QScreen>
#include <QTranslator>

namespace {

class MessageFilter : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Returning true stops events of type kDroppedEvent from reaching any object; every other
        // event passes on.
        if (static_cast<int>(event->type()) == kDroppedEvent)
            return true;
        return QObject::eventFilter(watched, event);
    }
    static constexpr int kDroppedEvent = 0x0900;
};

} // namespace

void installMessageFilter(QApplication& app)
{
    app.installEventFilter(new MessageFilter(&app));
}

void loadJapaneseButtonTexts(QApplication& app)
{
    auto* translator = new QTranslator(&app);
    // When the translation cannot be loaded, no translator is installed and the default button
    // texts stay.
    if (translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
}

void FormCreate(TfrmSpeedtest& window, AppSession& session)
{
    MeasurementRun& run = window.run();
    session.configure(run);
    window.setFixedTargets(session.targets().menuList().names, session.targets().menuList().urls);

    window.edit1->clear();
    window.edit1->addItems(session.targets().personalUrls());
    window.edit1->setCurrentText(session.settings().url);
    window.showPersonalBest(run.best());
    window.refreshHistoryList();

    // Centres the window on the primary screen's available area; with no primary screen the window
    // stays where it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());

    // The Status of these writes is discarded.
    window.onClearPersonalBest = [&session] { (void)session.settingsFile().clearPersonalBest(); };
    window.onClosing = [&window, &session] {
        (void)session.saveSettings(window.edit1->currentText(), window.run().best());
    };
}

void bringToFront(TfrmSpeedtest& window)
{
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
}
