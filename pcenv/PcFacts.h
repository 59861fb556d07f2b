#pragma once

#include "pcenv/NetworkAdapters.h"
#include "pcenv/TcpTuning.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// What the machine tells about itself, for one report. Every fact may be missing: the report then
// leaves its value empty (or says "Default") and goes on.
struct PcFacts
{
    QString os;                 // the one-line OS description; empty when unknown
    int osCode = -1;            // the coarse classifier (33 for every current system)
    bool currentSystem = false; // the OS kind whose refreshed report reads the tuning values
    std::optional<QString> cpuName;
    std::optional<int> cores;
    std::optional<int> logicalProcessors;
    std::optional<std::int64_t> memoryBytes; // installed physical memory
    std::vector<NetworkAdapter> adapters;    // in report order
    TcpTuningValues tuning;
};

// The platform behind the facts: the Linux source in the program, injected facts in tests.
class PcFactsSource
{
public:
    virtual ~PcFactsSource() = default;
    // `withProcessor` false: the processor is not examined at all (the user switched it off).
    virtual PcFacts read(bool withProcessor) const = 0;
};

// The raw facts as one object: os, cpu, cores, logical, memory_bytes, adapters (name, description,
// type, mac, address, mask, gateway, dns), tuning. Missing facts are null.
QJsonObject pcFactsJson(const PcFacts& facts);
