#pragma once

#include "gui/ColorSchemeSource.h"

#include <QDBusConnection>

#include <optional>

class QDBusVariant;

// The desktop's mode from the freedesktop settings portal ("org.freedesktop.appearance",
// "color-scheme": 1 prefers dark, 0 and 2 do not, an unexpected value counts as light). No portal
// or no value is no answer. Once the portal has announced a mode, answer() comes from that announcement
// instead of asking the bus again.
class ColorSchemePortal : public ColorSchemeSource
{
    Q_OBJECT

public:
    explicit ColorSchemePortal(const QDBusConnection& bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    std::optional<ColorScheme> answer() override;

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    QDBusConnection m_bus;
    std::optional<ColorScheme> m_announced;
};
