#pragma once

#include "gui/ColorSchemeSource.h"

#include <QString>

class QTimer;
struct _GSettings;

// GNOME's own setting of the desktop's mode, "org.gnome.desktop.interface" / "color-scheme", read
// through GSettings: "prefer-dark" is dark, any other value light. Where the schema or its key is not
// installed (GNOME before 42, another desktop) there is no answer. Changes come with the setting's
// "changed" signal, delivered by GLib's main loop.
class ColorSchemeGnome : public ColorSchemeSource
{
    Q_OBJECT

public:
    // `schemaFolder` names a folder of compiled schemas to use instead of the installed ones.
    explicit ColorSchemeGnome(const QString& schemaFolder = {}, QObject* parent = nullptr);
    ~ColorSchemeGnome() override;

    std::optional<ColorScheme> answer() override;

private:
    static void onChanged(_GSettings* settings, const char* key, void* self);

    _GSettings* m_settings = nullptr;
    QTimer* m_glibPoll = nullptr;
};
