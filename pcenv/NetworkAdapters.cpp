/*
 * Turns adapter data into report text: MAC addresses as fixed six-group text, the LAN line built
 * from the adapter list, and filter-driver names stripped from that line.
 */
#include "pcenv/NetworkAdapters.h"

#include "pcenv/EnvironmentReport.h"
#include "support/Text.h"

QString macAddressText(const QByteArray& address)
{
    QStringList groups;
    for (int i = 0; i < 6; ++i) {
        // Bytes past the sixth are ignored; {0x0A, 0x1B} gives "0A-1B-00-00-00-00".
        const auto byte = i < address.size() ? static_cast<unsigned char>(address.at(i)) : 0u;
        groups.append(QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper());
    }
    return groups.join(QLatin1Char('-'));
}

QString lanBoardText(const std::vector<NetworkAdapter>& adapters)
{
    QString text;
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        // The separator goes before every entry but the first; an empty list gives empty text.
        if (i > 0)
            text += QStringLiteral("\r\n") + kContinuationMarker;
        text += trimControl(adapters[i].description);
        text +=
            adapters[i].type == kAdapterTypeWireless ? QStringLiteral(" (無線)") : QStringLiteral(" (有線)");
    }
    return text;
}

QString removeFilterDriverNames(QString text)
{
    for (const QString& name : {QStringLiteral("- パケット スケジューラ ミニポート"),
                                QStringLiteral("- Ahnlab Personal Firewall Driver(Miniport)")}) {
        text.remove(name, Qt::CaseInsensitive);
        text = trimControl(text);
    }
    return text;
}
