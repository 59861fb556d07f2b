#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The five raw tuning values; an empty text is a value that was not found.
struct TcpTuningValues
{
    QString interfaceMtu;
    QString interfaceWindow;
    QString globalWindow;
    QString receiveBuffer;
    QString sendBuffer;
};

// What one adapter's interface settings hold.
struct InterfaceTuning
{
    std::optional<std::uint32_t> mtu;
    std::optional<std::uint32_t> window;
};

// A 32-bit setting as its signed decimal text (4294967295 is "-1").
QString dwordText(std::uint32_t value);

// MTU and interface window from the first adapter, in adapter order, that holds an MTU; the window is
// that adapter's (empty when it holds none). Neither when no adapter holds an MTU.
void pickInterfaceTuning(const std::vector<InterfaceTuning>& interfaces, TcpTuningValues& values);

// The four report lines: the value, or "Default" when it is absent. RWIN takes the global window
// before the interface window.
QString mtuLine(const TcpTuningValues& values);
QString rwinLine(const TcpTuningValues& values);
QString afdReceiveLine(const TcpTuningValues& values);
QString afdSendLine(const TcpTuningValues& values);
