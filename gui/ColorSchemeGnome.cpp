// GLib's headers use "signals" as a member name: they come before Qt's keyword macro.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include "gui/ColorSchemeGnome.h"

#include <QAbstractEventDispatcher>
#include <QFile>
#include <QTimer>

namespace {

constexpr char SchemaId[] = "org.gnome.desktop.interface";
constexpr char Key[] = "color-scheme";

// Where Qt's event loop is not GLib's, the default main context is run from a timer instead, so that
// changes still arrive.
constexpr int GlibPollMs = 250;

GSettingsSchemaSource* schemaSource(const QString& folder)
{
    if (folder.isEmpty()) {
        GSettingsSchemaSource* installed = g_settings_schema_source_get_default();
        return installed ? g_settings_schema_source_ref(installed) : nullptr;
    }
    GError* error = nullptr;
    GSettingsSchemaSource* source =
        g_settings_schema_source_new_from_directory(QFile::encodeName(folder).constData(), nullptr, TRUE, &error);
    g_clear_error(&error);
    return source;
}

} // namespace

ColorSchemeGnome::ColorSchemeGnome(const QString& schemaFolder, QObject* parent) : ColorSchemeSource(parent)
{
    // GSettings aborts the program on a schema or key it does not know: both are looked up first, and
    // the key's type too (GNOME's is an enumeration, read as its nick).
    GSettingsSchemaSource* source = schemaSource(schemaFolder);
    if (!source)
        return;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, SchemaId, TRUE);
    g_settings_schema_source_unref(source);
    if (!schema)
        return;
    if (g_settings_schema_has_key(schema, Key)) {
        GSettingsSchemaKey* key = g_settings_schema_get_key(schema, Key);
        if (g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE_STRING))
            m_settings = g_settings_new_full(schema, nullptr, nullptr);
        g_settings_schema_key_unref(key);
    }
    g_settings_schema_unref(schema);
    if (!m_settings)
        return;
    g_signal_connect(m_settings, "changed::color-scheme", G_CALLBACK(&ColorSchemeGnome::onChanged), this);
    // GSettings only sends "changed" for a key that was read since the last change.
    answer();

    const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib")) {
        m_glibPoll = new QTimer(this);
        connect(m_glibPoll, &QTimer::timeout, this, [] {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
        });
        m_glibPoll->start(GlibPollMs);
    }
}

ColorSchemeGnome::~ColorSchemeGnome()
{
    if (m_settings) {
        g_signal_handlers_disconnect_by_data(m_settings, this);
        g_object_unref(m_settings);
    }
}

std::optional<ColorScheme> ColorSchemeGnome::answer()
{
    if (!m_settings)
        return std::nullopt;
    gchar* value = g_settings_get_string(m_settings, Key);
    const bool dark = qstrcmp(value, "prefer-dark") == 0;
    g_free(value);
    return dark ? ColorScheme::Dark : ColorScheme::Light;
}

void ColorSchemeGnome::onChanged(_GSettings*, const char*, void* self)
{
    emit static_cast<ColorSchemeGnome*>(self)->changed();
}
