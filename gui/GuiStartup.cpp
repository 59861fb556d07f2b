#include "gui/GuiStartup.h"

#include "app/AppSession.h"
#include "gui/MessageBox.h"
#include "app/OptionRules.h"
#include "gui/MainWindow.h"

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
    if (translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
}

void FormCreate(MainWindow& window, AppSession& session)
{
    MeasurementRun& run = window.run();
    session.configure(run);
    window.setFixedTargets(session.targets().menuList().names, session.targets().menuList().urls);

    window.edit1->clear();
    window.setPersonalUrls(session.targets().personalUrls());
    window.edit1->setCurrentText(session.settings().url);
    window.commitHistoryEdit = [&session, &run](const QStringList& seen, const QStringList& edited) {
        return session.store().commitEdit(seen, edited, run.best());
    };
    const auto personalUrlCommand = [&session](bool add) {
        return [&session, add](const QString& text, QStringList* urls) {
            const TargetList::Result result =
                add ? session.targets().registerPersonalUrl(text) : session.targets().deletePersonalUrl(text);
            *urls = session.targets().personalUrls();
            return result.outcome == TargetList::Outcome::SaveFailed ? result.error : result.message;
        };
    };
    window.registerPersonalUrl = personalUrlCommand(true);
    window.deletePersonalUrl = personalUrlCommand(false);
    window.showPersonalBest(run.best());
    window.refreshHistoryList();

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());

    window.currentOptions = [&session] { return OptionRules::fromSettings(session.settings()); };
    window.onOptionsConfirmed = [&session](const OptionValues& values) {
        // A failed write shows when the settings are saved next; the dialog has only its two warnings.
        (void)OptionRules::applyConfirmed(values, session.settings(), session.settingsFile());
        session.store().setHistoryLimit(values.historyLimit);
    };
    window.onClearPersonalBest = [&session] { (void)session.settingsFile().clearPersonalBest(); };
    window.onClosing = [&window, &session] {
        (void)session.saveSettings(window.edit1->currentText(), window.run().best());
    };
}

void bringToFront(MainWindow& window)
{
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
}
