/*
 * Two start-up helpers for the GUI application. One installs an application-wide event filter that
 * swallows one event type; the other loads Qt's own Japanese texts for standard buttons when the
 * translation file is found.
 */
#include "gui/GuiStartup.h"


#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

class MessageFilter : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Returning true consumes the event so no object receives it; every other event passes on.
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
    // If the file is not found, the translator is not installed and the buttons keep their default
    // texts.
    if (translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
}
