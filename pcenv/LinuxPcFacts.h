#pragma once

#include "pcenv/PcFacts.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>

struct Ipv4Address
{
    QString address;
    QString mask;
};

struct HardwareNames
{
    QString vendor;
    QString model;
};

// The system calls behind the facts that do not live in files: the kernel's name for itself, the
// interfaces' IPv4 addresses and the hardware database. Tests replace them.
struct LinuxSystemQueries
{
    std::function<std::optional<QString>()> kernelRelease;
    std::function<std::optional<QString>()> machine;
    std::function<std::map<QString, Ipv4Address>()> ipv4Addresses; // first IPv4 address per interface
    std::function<HardwareNames(const QString& modalias)> hardwareNames;

    // uname, getifaddrs and the udev hardware database.
    static LinuxSystemQueries system();
};

// Facts from /etc, /proc and /sys under `root` ("/" on a running system, a prepared folder in tests).
class LinuxPcFacts : public PcFactsSource
{
public:
    explicit LinuxPcFacts(QString root = QStringLiteral("/"),
                          LinuxSystemQueries queries = LinuxSystemQueries::system());

    PcFacts read(bool withProcessor) const override;

private:
    QString path(const QString& relative) const;
    void readOs(PcFacts& facts) const;
    void readProcessor(PcFacts& facts) const;
    void readMemory(PcFacts& facts) const;
    void readAdapters(PcFacts& facts) const;
    void readTuning(PcFacts& facts) const;

    QString m_root;
    LinuxSystemQueries m_queries;
};

// "<pretty name> <variant>  (Kernel <release>)  [<x86x64>(<wordSizeText>)]": the Windows line's layout, so an
// empty variant leaves three blanks before the parenthesis.
QString linuxOsDescription(const QString& prettyName, const QString& variant, const QString& kernelRelease,
                           const QString& machine);
// Processor names of /proc/cpuinfo text: "model name", else the fields ARM and other systems name it by.
std::optional<QString> cpuNameFromCpuinfo(const QString& cpuinfo);
// The number of processors in a kernel CPU list such as "0-3,8,10-11"; nullopt when it does not parse.
std::optional<int> countCpuList(const QString& list);
