#pragma once

#include "gui/ColorSchemeSource.h"

#include <QDBusConnection>

class QDBusVariant;

// The desktop's mode from the freedesktop settings portal ("org.freedesktop.appearance",
// "color-scheme": 1 prefers dark, 0 and 2 do not). No portal, no value or an unexpected one
// counts as light.
class ColorSchemePortal : public ColorSchemeSource
{
    Q_OBJECT

public:
    explicit ColorSchemePortal(const QDBusConnection& bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    ColorScheme current() override;

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    QDBusConnection m_bus;
};
