#include "gui/ColorSchemePortal.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace {

const QString Service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString Path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString Interface = QStringLiteral("org.freedesktop.portal.Settings");
const QString Group = QStringLiteral("org.freedesktop.appearance");
const QString Key = QStringLiteral("color-scheme");

// The start of the window waits for this answer (later changes come with their value); a portal that
// does not answer in time gives no answer.
constexpr int ReadTimeoutMs = 1000;

// "Read" wraps the value in a second variant, "ReadOne" and the signal do not: unwrap any depth.
QVariant unwrap(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

ColorScheme schemeOf(const QVariant& wrapped)
{
    const QVariant value = unwrap(wrapped);
    bool isNumber = false;
    const uint scheme = value.toUInt(&isNumber);
    return isNumber && scheme == 1 ? ColorScheme::Dark : ColorScheme::Light;
}

} // namespace

ColorSchemePortal::ColorSchemePortal(const QDBusConnection& bus, QObject* parent)
    : ColorSchemeSource(parent), m_bus(bus)
{
    // The bus finds the slot's parameter types by name, and Qt registers a type's name only when the type
    // is first used: without this, a program that has not read a variant yet never sees a change.
    qRegisterMetaType<QDBusVariant>();
    // No sender in the match: with the portal's well-known name Qt must first learn which connection owns
    // it, and an announcement that arrives before that answer is dropped. Path and interface are the
    // portal's own.
    m_bus.connect(QString(), Path, Interface, QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

std::optional<ColorScheme> ColorSchemePortal::answer()
{
    if (m_announced)
        return m_announced;
    if (!m_bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Read"));
    call << Group << Key;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, ReadTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return schemeOf(reply.arguments().constFirst());
}

void ColorSchemePortal::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group != Group || key != Key)
        return;
    m_announced = schemeOf(QVariant::fromValue(value));
    emit changed();
}
