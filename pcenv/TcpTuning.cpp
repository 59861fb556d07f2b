/*
 * Picks the interface tuning values and formats the four tuning lines of the report.
 */
#include "pcenv/TcpTuning.h"

#include "support/Text.h"

namespace {

QString line(QStringView label, const QString& value)
{
    return label.toString() + (isBlank(value) ? QStringLiteral("Default") : value);
}

} // namespace

QString dwordText(std::uint32_t value)
{
    // The value is reinterpreted as signed 32-bit: 2147483648 gives "-2147483648", and values up
    // to 2147483647 stay as they are.
    return QString::number(static_cast<std::int32_t>(value));
}

void pickInterfaceTuning(const std::vector<InterfaceTuning>& interfaces, TcpTuningValues& values)
{
    for (const InterfaceTuning& settings : interfaces) {
        if (settings.mtu) {
            values.interfaceMtu = dwordText(*settings.mtu);
            values.interfaceWindow = settings.window ? dwordText(*settings.window) : QString();
        } else {
            // Adapters before the first one with an MTU clear the MTU and leave the window
            // untouched, so when none holds an MTU the window keeps the caller's value; an empty
            // list changes nothing.
            values.interfaceMtu.clear();
        }
        if (!isBlank(values.interfaceMtu))
            return;
    }
}

QString mtuLine(const TcpTuningValues& values)
{
    return line(u"MTU値 ：", values.interfaceMtu);
}

QString rwinLine(const TcpTuningValues& values)
{
    // An empty global window with an interface window of "65535" gives "RWIN値 ：65535"; when both
    // are empty the line reads "RWIN値 ：Default".
    return line(u"RWIN値 ：", isBlank(values.globalWindow) ? values.interfaceWindow : values.globalWindow);
}

QString afdReceiveLine(const TcpTuningValues& values)
{
    return line(u"AFD(DefaultReceiveWindow)値 ：", values.receiveBuffer);
}

QString afdSendLine(const TcpTuningValues& values)
{
    return line(u"AFD(DefaultSendWindow)値 ：", values.sendBuffer);
}
