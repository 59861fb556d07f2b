/*
 * Serialises PcFacts to one JSON object, turning each missing or empty fact into null so that
 * absent values stand apart from real ones. Adapters become an array of objects in report order,
 * and the tuning values become a nested object.
 */
#include "pcenv/PcFacts.h"

#include <QJsonArray>

namespace {

template <typename T> QJsonValue optionalJson(const std::optional<T>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Empty text counts as missing: it becomes null, never an empty JSON string.
QJsonValue textOrNull(const QString& text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

} // namespace

QJsonObject pcFactsJson(const PcFacts& facts)
{
    QJsonArray adapters;
    for (const NetworkAdapter& adapter : facts.adapters) {
        adapters.append(QJsonObject{
            {"name", adapter.name},
            {"description", adapter.description},
            {"type", adapter.type},
            {"mac", adapter.hardwareAddress.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                      : QJsonValue(macAddressText(adapter.hardwareAddress))},
            {"address", textOrNull(adapter.ipAddress)},
            {"mask", textOrNull(adapter.subnetMask)},
            {"gateway", textOrNull(adapter.gateway)},
            {"dns", QJsonArray::fromStringList(adapter.dnsServers)},
        });
    }
    return QJsonObject{
        {"os", textOrNull(facts.os)},
        {"os_code", facts.osCode},
        {"cpu", optionalJson(facts.cpuName)},
        {"cores", optionalJson(facts.cores)},
        {"logical", optionalJson(facts.logicalProcessors)},
        {"memory_bytes",
         facts.memoryBytes ? QJsonValue(static_cast<qint64>(*facts.memoryBytes)) : QJsonValue()},
        {"adapters", adapters},
        {"tuning",
         QJsonObject{
             {"mtu", textOrNull(facts.tuning.interfaceMtu)},
             {"interface_window", textOrNull(facts.tuning.interfaceWindow)},
             {"global_window", textOrNull(facts.tuning.globalWindow)},
             {"receive_buffer", textOrNull(facts.tuning.receiveBuffer)},
             {"send_buffer", textOrNull(facts.tuning.sendBuffer)},
         }},
    };
}
