#pragma once

#include "gui/ColorSchemeSource.h"

#include <QDBusConnection>

#include <optional>

class QDBusVariant;

// The desktop's mode from the freedesktop settings portal ("org.freedesktop.appearance",
// "color-scheme": 1 prefers dark, 0 and 2 do not). No portal, no value or an unexpected one
// counts as light. Once the portal has announced a mode, current() answers from that announcement
// instead of asking the bus again.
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
    std::optional<ColorScheme> m_announced;
};
