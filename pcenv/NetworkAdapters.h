#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// Interface type of a wireless LAN adapter; every other type is reported as wired.
inline constexpr int kAdapterTypeWireless = 71;
inline constexpr int kAdapterTypeEthernet = 6;

struct NetworkAdapter
{
    QString name;        // the system's name for the interface
    QString description; // vendor and model, or the interface name where they are unknown
    int type = kAdapterTypeEthernet;
    int index = 0;
    QByteArray hardwareAddress;
    QString ipAddress;
    QString subnetMask;
    QString gateway;
    QStringList dnsServers;
};

// Six upper-case hexadecimal groups joined by "-", whatever the address length ("00" for missing bytes).
QString macAddressText(const QByteArray& address);

// One entry per adapter, "<trimmed description> (有線)" or " (無線)"; further entries start on a new
// line with the seven ideographic spaces that mark a continuation line.
QString lanBoardText(const std::vector<NetworkAdapter>& adapters);
// Drops the names of two filter drivers that some systems append to every description (any letter
// case), trimming the text after each removal.
QString removeFilterDriverNames(QString text);
