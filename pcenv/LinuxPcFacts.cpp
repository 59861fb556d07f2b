/*
 * Gathers the facts for a PC environment report on Linux by reading /proc, /sys and /etc tables
 * under a root folder, plus injected queries for what is not a file: kernel release, machine name,
 * IPv4 addresses and hardware names. read() fills a PcFacts in a fixed order: OS, processor (only
 * when asked), memory, adapters, then tuning. Tuning must come last because it reads the MTU of
 * the first adapter after sorting. Each reader leaves its field at the default when its source is
 * missing or cannot be parsed. LinuxSystemQueries::system() binds the queries to uname, getifaddrs
 * and the udev hardware database.
 */
#include "pcenv/LinuxPcFacts.h"

#include "pcenv/WindowsVersion.h"
#include "support/AtomicFile.h"
#include "support/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <libudev.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/utsname.h>

namespace {

// The code every system from Vista on answers; the report treats this system the same way.
constexpr int kCurrentSystemCode = 33;
constexpr int kLoopbackDeviceType = 772;    // ARPHRD_LOOPBACK
constexpr unsigned kLoopbackFlag = 0x8;     // IFF_LOOPBACK
constexpr unsigned kRouteGatewayFlag = 0x2; // RTF_GATEWAY

// Any failure of readWholeFile becomes nullopt, but an existing empty file gives an empty string;
// the bytes are decoded as UTF-8.
std::optional<QString> readText(const QString& path)
{
    const Result<QByteArray> bytes = readWholeFile(path);
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(*bytes);
}

// The separator of the columns in /proc and /etc tables.
const QRegularExpression& whitespace()
{
    // Built once and shared by every caller, so the per-line splits do not recompile the pattern.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return blanks;
}

// Unlike readText, a value that is empty after trimming counts as absent, so a blank sysfs
// attribute reads the same as a missing one.
std::optional<QString> readValue(const QString& path)
{
    auto text = readText(path);
    if (!text)
        return std::nullopt;
    const QString value = trimControl(*text);
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// KEY=value lines of os-release; values may be quoted and use backslash escapes.
std::map<QString, QString> parseOsRelease(const QString& text)
{
    std::map<QString, QString> entries;
    for (const QString& rawLine : splitLines(text)) {
        const QString line = trimControl(rawLine);
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines with no '=' and lines starting with '=', which have no key.
        if (equals <= 0)
            continue;
        QString value = line.mid(equals + 1);
        // A value is unquoted only when it starts and ends with the same quote mark. Inside, a
        // backslash is dropped and the next character is kept, so "a\"b" gives a"b; an unquoted
        // value keeps its backslashes.
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
            value.back() == value.front()) {
            const QString inner = value.mid(1, value.size() - 2);
            value.clear();
            for (qsizetype i = 0; i < inner.size(); ++i) {
                if (inner.at(i) == QLatin1Char('\\') && i + 1 < inner.size())
                    ++i;
                value += inner.at(i);
            }
        }
        // When a key repeats, the later line wins.
        entries[line.left(equals)] = value;
    }
    return entries;
}

// Returns the architecture label and the word-size text. For example, "i686" gives x86 and 32bit,
// "ppc64le" stays as is with 64bit, and "armv7l" stays as is with 32bit; s390x is named because it
// has no "64".
std::pair<QString, QString> wordSizeOf(const QString& machine)
{
    if (machine == QLatin1String("x86_64") || machine == QLatin1String("amd64"))
        return {QStringLiteral("x64"), QStringLiteral("64bit")};
    if (machine == QLatin1String("aarch64") || machine == QLatin1String("arm64"))
        return {QStringLiteral("arm64"), QStringLiteral("64bit")};
    static const QRegularExpression x86(QStringLiteral("^i[3-6]86$"));
    if (x86.match(machine).hasMatch() || machine == QLatin1String("x86"))
        return {QStringLiteral("x86"), QStringLiteral("32bit")};
    const bool wide = machine.contains(QLatin1String("64")) || machine == QLatin1String("s390x");
    return {machine, wide ? QStringLiteral("64bit") : QStringLiteral("32bit")};
}

// Reads the sysfs list syntax: "0-3,8" gives {0,1,2,3,8}, and overlaps collapse, so "0-2,1" holds
// three CPUs. An empty part, a reversed range ("3-1"), a leading '-' or "1-2-3" fails the whole
// list.
std::optional<std::set<int>> parseCpuList(const QString& list)
{
    std::set<int> cpus;
    // An empty list fails as an empty number.
    for (const QString& part : trimControl(list).split(QLatin1Char(','))) {
        const QStringList bounds = part.split(QLatin1Char('-'));
        bool firstOk = false;
        bool lastOk = false;
        const int first = bounds.value(0).toInt(&firstOk);
        const int last = bounds.size() == 2 ? bounds.value(1).toInt(&lastOk) : first;
        if (!firstOk || (bounds.size() == 2 && !lastOk) || bounds.size() > 2 || last < first || first < 0)
            return std::nullopt;
        for (int cpu = first; cpu <= last; ++cpu)
            cpus.insert(cpu);
    }
    return cpus;
}

// "key : value" pairs of /proc/cpuinfo, every occurrence in order.
std::vector<std::pair<QString, QString>> cpuinfoFields(const QString& cpuinfo)
{
    std::vector<std::pair<QString, QString>> fields;
    for (const QString& line : splitLines(cpuinfo)) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // Skips lines with no colon and lines starting with one. Trimming both sides also removes
        // the tab padding that x86 puts before the colon.
        if (colon <= 0)
            continue;
        fields.emplace_back(trimControl(line.left(colon)), trimControl(line.mid(colon + 1)));
    }
    return fields;
}

// Exact key match; the first non-empty value wins, and an empty string means none.
QString firstField(const std::vector<std::pair<QString, QString>>& fields, QStringView key)
{
    for (const auto& [name, value] : fields) {
        if (name == key && !value.isEmpty())
            return value;
    }
    return {};
}

std::optional<QString> cpuNameFromFields(const std::vector<std::pair<QString, QString>>& fields)
{
    // x86 names the processor in "model name"; 32-bit ARM in "Processor" or "model name", older boards
    // only in "Hardware"; MIPS in "cpu model", POWER in "cpu". 64-bit ARM gives only the codes of its
    // implementer and part.
    for (QStringView key : {u"model name", u"Processor", u"Hardware", u"cpu model", u"cpu"}) {
        const QString value = firstField(fields, key);
        if (!value.isEmpty())
            return value;
    }
    const QString implementer = firstField(fields, u"CPU implementer");
    const QString part = firstField(fields, u"CPU part");
    if (!implementer.isEmpty() && !part.isEmpty())
        return QStringLiteral("CPU implementer %1 part %2").arg(implementer, part);
    return std::nullopt;
}

QString ipv4Text(quint32 networkOrder)
{
    in_addr address{};
    // The value is stored in s_addr unchanged, and inet_ntop prints its bytes in memory order; an
    // empty string means conversion failed.
    address.s_addr = networkOrder;
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &address, text, sizeof text))
        return {};
    return QString::fromLatin1(text);
}

// Default gateway per interface from /proc/net/route (hexadecimal fields in the kernel's byte order);
// the route with the lowest metric wins.
std::map<QString, QString> defaultGateways(const QString& routeTable)
{
    // Maps each interface to the lowest metric seen so far and the gateway text for that metric.
    std::map<QString, std::pair<int, QString>> best;
    const QStringList lines = splitLines(routeTable);
    // Starts at 1 to skip the header row of the table.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = lines.at(i).split(whitespace(), Qt::SkipEmptyParts);
        // A row needs at least the eight columns up to Mask: Iface, Destination, Gateway, Flags,
        // RefCnt, Use, Metric and Mask.
        if (fields.size() < 8)
            continue;
        bool ok[5] = {};
        const quint32 destination = fields.at(1).toUInt(&ok[0], 16);
        // The hex text holds the bytes as the kernel stores them, so passing the parsed value
        // straight to ipv4Text restores the address. On a little-endian host, "0101A8C0" prints as
        // 192.168.1.1.
        const quint32 gateway = fields.at(2).toUInt(&ok[1], 16);
        const unsigned flags = fields.at(3).toUInt(&ok[2], 16);
        const int metric = fields.at(6).toInt(&ok[3]);
        const quint32 mask = fields.at(7).toUInt(&ok[4], 16);
        if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }))
            continue;
        // Only default routes count: destination and mask both zero, with the gateway flag set.
        if (destination != 0 || mask != 0 || !(flags & kRouteGatewayFlag))
            continue;
        const auto found = best.find(fields.at(0));
        // The comparison is strict, so with equal metrics the route listed first stays.
        if (found == best.end() || metric < found->second.first)
            best[fields.at(0)] = {metric, ipv4Text(gateway)};
    }
    std::map<QString, QString> gateways;
    for (const auto& [name, entry] : best)
        gateways[name] = entry.second;
    return gateways;
}

QStringList nameservers(const QString& resolvConf)
{
    QStringList servers;
    for (const QString& line : splitLines(resolvConf)) {
        // Takes the first token after "nameserver", keeping the file's order and any duplicates.
        const QStringList fields = trimControl(line).split(whitespace(), Qt::SkipEmptyParts);
        if (fields.size() >= 2 && fields.at(0) == QLatin1String("nameserver"))
            servers.append(fields.at(1));
    }
    return servers;
}

bool readFlag(const QString& path, unsigned flag)
{
    const auto text = readValue(path);
    bool ok = false;
    // Base 0 accepts the "0x…" hex form that sysfs flags use. A missing file or unparsable text
    // gives false.
    const unsigned flags = text ? text->toUInt(&ok, 0) : 0;
    return ok && (flags & flag);
}

} // namespace

QString linuxOsDescription(const QString& prettyName, const QString& variant, const QString& kernelRelease,
                           const QString& machine)
{
    const auto [x86x64, wordSizeText] = wordSizeOf(machine);
    // Name and variant are joined by one space even when the variant is empty, so the name part
    // then ends in a blank.
    return assembleAllFull(prettyName + QLatin1Char(' ') + variant,
                           QStringLiteral(" (Kernel %1) \r\n").arg(kernelRelease), x86x64, wordSizeText);
}

std::optional<QString> cpuNameFromCpuinfo(const QString& cpuinfo)
{
    return cpuNameFromFields(cpuinfoFields(cpuinfo));
}

std::optional<int> countCpuList(const QString& list)
{
    // Counts distinct CPUs: "0-3,8" gives 5, and a list that cannot be parsed gives nullopt.
    const auto cpus = parseCpuList(list);
    if (!cpus)
        return std::nullopt;
    return static_cast<int>(cpus->size());
}

LinuxPcFacts::LinuxPcFacts(QString root, LinuxSystemQueries queries)
    : m_root(std::move(root)), m_queries(std::move(queries))
{
}

QString LinuxPcFacts::path(const QString& relative) const
{
    // With root "/", "etc/os-release" resolves to "/etc/os-release"; every path this class reads
    // goes through here.
    return QDir(m_root).filePath(relative);
}

PcFacts LinuxPcFacts::read(bool withProcessor) const
{
    PcFacts facts;
    // Every Linux system reports the same OS code and the current-system flag, so the report
    // rewrites the tuning lines from what readTuning finds.
    facts.osCode = kCurrentSystemCode;
    facts.currentSystem = true;
    readOs(facts);
    if (withProcessor)
        readProcessor(facts);
    readMemory(facts);
    readAdapters(facts);
    readTuning(facts);
    return facts;
}

void LinuxPcFacts::readOs(PcFacts& facts) const
{
    auto text = readText(path(QStringLiteral("etc/os-release")));
    // Falls back to the vendor copy under usr/lib when etc has none.
    if (!text)
        text = readText(path(QStringLiteral("usr/lib/os-release")));
    const auto entries = text ? parseOsRelease(*text) : std::map<QString, QString>();
    const auto entry = [&](const QString& key) {
        const auto found = entries.find(key);
        return found == entries.end() ? QString() : found->second;
    };
    QString product = entry(QStringLiteral("PRETTY_NAME"));
    // "Linux" stands in only when a file was read without PRETTY_NAME; with no os-release at all
    // the product stays empty.
    if (product.isEmpty() && text)
        product = QStringLiteral("Linux"); // os-release's own default
    const auto release = m_queries.kernelRelease ? m_queries.kernelRelease() : std::nullopt;
    const auto machine = m_queries.machine ? m_queries.machine() : std::nullopt;
    // The OS text is set only when uname answered both queries; otherwise it stays empty and the
    // report shows the label alone.
    if (release && machine)
        facts.os = linuxOsDescription(product, entry(QStringLiteral("VARIANT")), *release, *machine);
}

void LinuxPcFacts::readProcessor(PcFacts& facts) const
{
    // A missing cpuinfo gives no fields, so cpuName becomes nullopt and the later fallbacks find
    // nothing.
    const auto cpuinfo = cpuinfoFields(readText(path(QStringLiteral("proc/cpuinfo"))).value_or(QString()));
    facts.cpuName = cpuNameFromFields(cpuinfo);

    const QString cpuFolder = path(QStringLiteral("sys/devices/system/cpu"));
    std::optional<std::set<int>> online;
    if (const auto list = readText(cpuFolder + QStringLiteral("/online")))
        online = parseCpuList(*list);
    // The sysfs online list is preferred; only when it is unusable are the "processor" entries of
    // cpuinfo counted.
    if (online) {
        facts.logicalProcessors = static_cast<int>(online->size());
    } else {
        const auto count = std::count_if(cpuinfo.begin(), cpuinfo.end(), [](const auto& field) {
            return field.first == QLatin1String("processor");
        });
        if (count > 0)
            facts.logicalProcessors = static_cast<int>(count);
    }

    // Cores are distinct (package, core) pairs, so hyperthread siblings count once: 8 logical CPUs
    // with two threads each give 4 pairs.
    std::set<std::pair<QString, QString>> cores;
    static const QRegularExpression cpuName(QStringLiteral("^cpu(\\d+)$"));
    for (const QString& entry : QDir(cpuFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const auto match = cpuName.match(entry);
        // When the online list is known, offline CPUs are skipped, since their topology may be
        // missing.
        if (!match.hasMatch() || (online && !online->count(match.captured(1).toInt())))
            continue;
        const QString topology = cpuFolder + QLatin1Char('/') + entry + QStringLiteral("/topology/");
        const auto package = readValue(topology + QStringLiteral("physical_package_id"));
        const auto core = readValue(topology + QStringLiteral("core_id"));
        if (package && core)
            cores.emplace(*package, *core);
    }
    if (cores.empty()) {
        // Without sysfs the x86 cpuinfo still pairs each processor with its package and core.
        QString package;
        // Relies on "physical id" appearing before "core id" in each processor block; the package
        // carries over to the core entries that follow.
        for (const auto& [name, value] : cpuinfo) {
            if (name == QLatin1String("physical id"))
                package = value;
            else if (name == QLatin1String("core id"))
                cores.emplace(package, value);
        }
    }
    if (!cores.empty())
        facts.cores = static_cast<int>(cores.size());
}

// Memory: the installed blocks, which MemTotal undercounts by what the kernel keeps for itself.
void LinuxPcFacts::readMemory(PcFacts& facts) const
{
    const QString memoryFolder = path(QStringLiteral("sys/devices/system/memory"));
    bool ok = false;
    // block_size_bytes is hex text. For example, "8000000" is 128 MiB, so 64 online blocks give 8
    // GiB.
    const qint64 blockSize =
        readValue(memoryFolder + QStringLiteral("/block_size_bytes")).value_or(QString()).toLongLong(&ok, 16);
    qint64 blocks = 0;
    if (ok && blockSize > 0) {
        // Only blocks whose state is "online" count, so removed or offline memory is left out.
        for (const QString& entry : QDir(memoryFolder).entryList({QStringLiteral("memory*")}, QDir::Dirs)) {
            if (readValue(memoryFolder + QLatin1Char('/') + entry + QStringLiteral("/state")) ==
                QStringLiteral("online"))
                ++blocks;
        }
    }
    if (blocks > 0) {
        facts.memoryBytes = blocks * blockSize;
    } else if (const auto meminfo = readText(path(QStringLiteral("proc/meminfo")))) {
        for (const QString& line : splitLines(*meminfo)) {
            if (!line.startsWith(QLatin1String("MemTotal:")))
                continue;
            const QStringList fields = line.split(whitespace(), Qt::SkipEmptyParts);
            bool kbOk = false;
            const qint64 kilobytes = fields.value(1).toLongLong(&kbOk);
            if (kbOk && kilobytes > 0)
                facts.memoryBytes = kilobytes * 1024;
            break;
        }
    }
}

void LinuxPcFacts::readAdapters(PcFacts& facts) const
{
    const QString netFolder = path(QStringLiteral("sys/class/net"));
    // Device links are compared after resolving, so the devices folder is canonical too. If it
    // cannot be resolved it is empty, and adapters are then named only by interface name.
    const QString devicesFolder = QFileInfo(path(QStringLiteral("sys/devices"))).canonicalFilePath();
    const auto addresses =
        m_queries.ipv4Addresses ? m_queries.ipv4Addresses() : std::map<QString, Ipv4Address>();
    const auto gateways =
        defaultGateways(readText(path(QStringLiteral("proc/net/route"))).value_or(QString()));
    QStringList dns = nameservers(readText(path(QStringLiteral("etc/resolv.conf"))).value_or(QString()));
    // The stub address is replaced only when the upstream file lists servers; otherwise the stub
    // itself is reported.
    if (dns.contains(QStringLiteral("127.0.0.53"))) {
        // systemd-resolved's stub: the servers it forwards to are the line's own.
        const QStringList upstream = nameservers(
            readText(path(QStringLiteral("run/systemd/resolve/resolv.conf"))).value_or(QString()));
        if (!upstream.isEmpty())
            dns = upstream;
    }

    struct Found
    {
        NetworkAdapter adapter;
        bool isVirtual;
    };
    std::vector<Found> found;
    for (const QString& name : QDir(netFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QString folder = netFolder + QLatin1Char('/') + name + QLatin1Char('/');
        const auto type = readValue(folder + QStringLiteral("type"));
        // Loopback is excluded by name, by device type, or by its interface flag, whichever one
        // shows it.
        if (name == QLatin1String("lo") || (type && type->toInt() == kLoopbackDeviceType) ||
            readFlag(folder + QStringLiteral("flags"), kLoopbackFlag))
            continue;

        NetworkAdapter adapter;
        adapter.name = name;
        // A missing or unreadable ifindex gives 0, which sorts before any real index.
        adapter.index = readValue(folder + QStringLiteral("ifindex")).value_or(QString()).toInt();
        // Either sysfs marker (a wireless folder or a phy80211 link) makes the adapter wireless.
        adapter.type = QFileInfo::exists(folder + QStringLiteral("wireless")) ||
                               QFileInfo::exists(folder + QStringLiteral("phy80211"))
                           ? kAdapterTypeWireless
                           : kAdapterTypeEthernet;
        // "aa:bb:cc:dd:ee:ff" becomes six bytes; a missing address gives an empty array.
        adapter.hardwareAddress = QByteArray::fromHex(readValue(folder + QStringLiteral("address"))
                                                          .value_or(QString())
                                                          .remove(QLatin1Char(':'))
                                                          .toLatin1());
        if (const auto ip = addresses.find(name); ip != addresses.end()) {
            adapter.ipAddress = ip->second.address;
            adapter.subnetMask = ip->second.mask;
        }
        if (const auto gateway = gateways.find(name); gateway != gateways.end())
            adapter.gateway = gateway->second;
        // The resolver's servers belong to the line; an interface without an address reaches none.
        if (!adapter.ipAddress.isEmpty())
            adapter.dnsServers = dns;

        // The first device up the chain (a virtio function, then its PCI slot) that the hardware
        // database knows names the adapter.
        const bool isVirtual = !QFileInfo::exists(folder + QStringLiteral("device"));
        // Interfaces without a device link (bridges, tunnels and similar) skip the hardware lookup
        // and keep their interface name.
        if (!isVirtual && m_queries.hardwareNames && !devicesFolder.isEmpty()) {
            QString device = QFileInfo(folder + QStringLiteral("device")).canonicalFilePath();
            // Walks parent folders until leaving sys/devices. The first modalias whose database
            // entry gives a non-empty vendor or model supplies the description.
            while (device.startsWith(devicesFolder + QLatin1Char('/'))) {
                if (const auto modalias = readValue(device + QStringLiteral("/modalias"))) {
                    const HardwareNames names = m_queries.hardwareNames(*modalias);
                    const QString text = trimControl(names.vendor + QLatin1Char(' ') + names.model);
                    if (!text.isEmpty()) {
                        adapter.description = text;
                        break;
                    }
                }
                // QFileInfo::path() strips the last component, moving one level up the device
                // chain.
                device = QFileInfo(device).path();
            }
        }
        if (adapter.description.isEmpty())
            adapter.description = name;
        found.push_back({std::move(adapter), isVirtual});
    }
    // Physical adapters come before virtual ones, each group ordered by interface index. The
    // stable sort keeps directory order for equal keys.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::pair(a.isVirtual, a.adapter.index) < std::pair(b.isVirtual, b.adapter.index);
    });
    for (Found& entry : found)
        facts.adapters.push_back(std::move(entry.adapter));
}

// Tuning: Linux has no per-interface window; the global one is tcp_rmem's minimum, default and maximum.
void LinuxPcFacts::readTuning(PcFacts& facts) const
{
    // The MTU is that of the first sorted adapter, the lowest-index physical one; with no adapters
    // it stays empty.
    if (!facts.adapters.empty())
        facts.tuning.interfaceMtu =
            readValue(path(QStringLiteral("sys/class/net/%1/mtu").arg(facts.adapters.front().name)))
                .value_or(QString());
    const QString rmem = readValue(path(QStringLiteral("proc/sys/net/ipv4/tcp_rmem"))).value_or(QString());
    // Collapses the whitespace between the three numbers, so "4096\t131072\t6291456" becomes "4096
    // 131072 6291456".
    facts.tuning.globalWindow = rmem.split(whitespace(), Qt::SkipEmptyParts).join(QLatin1Char(' '));
    facts.tuning.receiveBuffer =
        readValue(path(QStringLiteral("proc/sys/net/core/rmem_default"))).value_or(QString());
    facts.tuning.sendBuffer =
        readValue(path(QStringLiteral("proc/sys/net/core/wmem_default"))).value_or(QString());
}

namespace {

// One udev context and hardware database for the life of the queries; opened at the first lookup.
class HardwareDatabase
{
public:
    ~HardwareDatabase()
    {
        // Releases the database before the udev context it was created from.
        if (m_hwdb)
            udev_hwdb_unref(m_hwdb);
        if (m_udev)
            udev_unref(m_udev);
    }

    HardwareNames lookup(const QString& modalias)
    {
        // Opening is tried once only; after a failure every later lookup returns empty names at
        // once, with no retry.
        if (!m_opened) {
            m_opened = true;
            m_udev = udev_new();
            if (m_udev)
                m_hwdb = udev_hwdb_new(m_udev);
        }
        HardwareNames names;
        if (!m_hwdb)
            return names;
        const QByteArray key = modalias.toUtf8();
        udev_list_entry* entry = nullptr;
        // Only the two database-derived name properties are kept; if one repeats, the later value
        // wins.
        udev_list_entry_foreach(entry, udev_hwdb_get_properties_list_entry(m_hwdb, key.constData(), 0))
        {
            const char* name = udev_list_entry_get_name(entry);
            const char* value = udev_list_entry_get_value(entry);
            if (!name || !value)
                continue;
            if (qstrcmp(name, "ID_VENDOR_FROM_DATABASE") == 0)
                names.vendor = QString::fromUtf8(value);
            else if (qstrcmp(name, "ID_MODEL_FROM_DATABASE") == 0)
                names.model = QString::fromUtf8(value);
        }
        return names;
    }

private:
    bool m_opened = false;
    udev* m_udev = nullptr;
    udev_hwdb* m_hwdb = nullptr;
};

} // namespace

LinuxSystemQueries LinuxSystemQueries::system()
{
    LinuxSystemQueries queries;
    // Each query calls uname on its own, so either can fail independently; readOs needs both
    // answers.
    queries.kernelRelease = []() -> std::optional<QString> {
        utsname names{};
        if (uname(&names) != 0)
            return std::nullopt;
        return QString::fromUtf8(names.release);
    };
    queries.machine = []() -> std::optional<QString> {
        utsname names{};
        if (uname(&names) != 0)
            return std::nullopt;
        return QString::fromUtf8(names.machine);
    };
    queries.ipv4Addresses = [] {
        std::map<QString, Ipv4Address> addresses;
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0)
            return addresses;
        for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
            if (!entry->ifa_name || !entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
                continue;
            const QString name = QString::fromUtf8(entry->ifa_name);
            // Only the first IPv4 address of each interface is kept; later aliases are ignored.
            if (addresses.count(name))
                continue;
            Ipv4Address address;
            address.address =
                ipv4Text(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
            if (entry->ifa_netmask)
                address.mask =
                    ipv4Text(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
            addresses.emplace(name, address);
        }
        // The list is freed only after each address has been copied into QStrings.
        freeifaddrs(list);
        return addresses;
    };
    // The shared pointer lets copies of the queries share one database, which is released with the
    // last copy.
    auto database = std::make_shared<HardwareDatabase>();
    queries.hardwareNames = [database](const QString& modalias) { return database->lookup(modalias); };
    return queries;
}
