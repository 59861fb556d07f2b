/*
 * Tests LinuxPcFacts against a fake system tree in a temporary folder plus injected queries for
 * kernel release, machine, IPv4 addresses and hardware names, so every fact comes from what the
 * test wrote. buildDesktop lays down a full tree and readsAPreparedTree checks each fact and the
 * report values derived from it; other tests cover the processor switch, an empty tree, garbled
 * files and the OS description and CPU list helpers. The last test reads the real machine and
 * checks the facts against uname, sysconf and /proc/meminfo.
 */
#include "pcenv/LinuxPcFacts.h"
#include "pcenv/PcEnvironment.h"

#include "../testsupport/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

namespace {

const QString kMarker = QStringLiteral("　　　　　　　");

// A /etc, /proc and /sys tree in a temporary folder.
class FakeSystem
{
public:
    // EXPECT rather than ASSERT, since fatal assertions cannot be used in a constructor.
    FakeSystem() { EXPECT_TRUE(m_dir.isValid()); }

    QString root() const { return m_dir.path(); }

    // Creates the parent folders first, so a relative path of any depth can be written.
    void write(const QString& relative, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(testfiles::writeAll(path, bytes));
    }

    void folder(const QString& relative) { ASSERT_TRUE(QDir().mkpath(m_dir.filePath(relative))); }

    // sysfs links an interface's "device" to its place under /sys/devices.
    void link(const QString& relative, const QString& targetRelative)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(m_dir.filePath(relative)).path()));
        // QFile::link makes a symbolic link on Unix, so reading through it reaches the target
        // folder the way sysfs device links do.
        ASSERT_TRUE(QFile::link(m_dir.filePath(targetRelative), m_dir.filePath(relative)));
    }

    // Type 1 is Ethernet in sysfs; lo passes 772, loopback, which keeps it out of the adapters.
    void netInterface(const QString& name, int index, const QByteArray& type = "1")
    {
        write(QStringLiteral("sys/class/net/%1/ifindex").arg(name), QByteArray::number(index) + '\n');
        write(QStringLiteral("sys/class/net/%1/type").arg(name), type + '\n');
        write(QStringLiteral("sys/class/net/%1/flags").arg(name), "0x1003\n");
    }

private:
    QTemporaryDir m_dir;
};

LinuxSystemQueries fakeQueries()
{
    // Only eno1 gets an IPv4 address. hardwareNames matches by modalias prefix; the wireless card
    // gets a vendor but no device name, and every other alias, such as the virtio and USB ones,
    // gets empty names.
    LinuxSystemQueries queries;
    queries.kernelRelease = [] { return std::optional<QString>(QStringLiteral("6.1.0-18-amd64")); };
    queries.machine = [] { return std::optional<QString>(QStringLiteral("x86_64")); };
    queries.ipv4Addresses = [] {
        return std::map<QString, Ipv4Address>{
            {QStringLiteral("eno1"), {QStringLiteral("192.168.1.10"), QStringLiteral("255.255.255.0")}}};
    };
    queries.hardwareNames = [](const QString& modalias) {
        if (modalias.startsWith(QLatin1String("pci:v00008086d000015BC")))
            return HardwareNames{QStringLiteral("Intel Corporation"),
                                 QStringLiteral("Ethernet Connection (7) I219-V")};
        if (modalias.startsWith(QLatin1String("pci:v00008086d00002723")))
            return HardwareNames{QStringLiteral("Intel Corporation"), QString()};
        if (modalias.startsWith(QLatin1String("pci:v00001AF4d00001000")))
            return HardwareNames{QStringLiteral("Red Hat, Inc."), QStringLiteral("Virtio network device")};
        return HardwareNames{};
    };
    return queries;
}

void buildDesktop(FakeSystem& fs)
{
    // PRETTY_NAME and VARIANT both go into the OS description; NAME and the comment line do not.
    fs.write(
        QStringLiteral("etc/os-release"),
        "NAME=\"Fedora Linux\"\nPRETTY_NAME=\"Fedora Linux 39 (Workstation Edition)\"\nVARIANT=\"Workstation "
        "Edition\"\n# comment\n");
    // cpuinfo lists two processors, but the online list says 0-3 and four logical processors are
    // expected, so the online list wins when it parses.
    fs.write(QStringLiteral("proc/cpuinfo"), "processor\t: 0\nmodel name\t: Intel(R) Core(TM) i5-8500 CPU @ "
                                             "3.00GHz \nphysical id\t: 0\ncore id\t: 0\n\n"
                                             "processor\t: 1\nmodel name\t: Intel(R) Core(TM) i5-8500 CPU @ "
                                             "3.00GHz \nphysical id\t: 0\ncore id\t: 0\n");
    fs.write(QStringLiteral("sys/devices/system/cpu/online"), "0-3\n");
    // Core ids for cpu0 to cpu4 on package 0: the online cpu0 to cpu3 share cores 0 and 1, giving
    // two cores.
    const int cores[] = {0, 0, 1, 1, 2};
    for (int cpu = 0; cpu < 5; ++cpu) { // cpu4 is offline and does not count
        fs.write(QStringLiteral("sys/devices/system/cpu/cpu%1/topology/physical_package_id").arg(cpu), "0\n");
        fs.write(QStringLiteral("sys/devices/system/cpu/cpu%1/topology/core_id").arg(cpu),
                 QByteArray::number(cores[cpu]));
    }
    // The block size is hex: 0x8000000 is 128 MiB. Blocks 0 to 2 are online, so memory is 3 × 128
    // MiB = 384 MiB, and meminfo's 1000 kB is not used.
    fs.write(QStringLiteral("sys/devices/system/memory/block_size_bytes"), "8000000\n");
    for (int block = 0; block < 4; ++block)
        fs.write(QStringLiteral("sys/devices/system/memory/memory%1/state").arg(block),
                 block == 3 ? "offline\n" : "online\n");
    fs.write(QStringLiteral("proc/meminfo"), "MemTotal:        1000 kB\n");

    // docker0, the only one without a device link, is expected last although its index is 3; the
    // others keep index order.
    fs.netInterface(QStringLiteral("lo"), 1, "772");
    fs.netInterface(QStringLiteral("eno1"), 2);
    fs.netInterface(QStringLiteral("docker0"), 3);
    fs.netInterface(QStringLiteral("wlp2s0"), 4);
    fs.netInterface(QStringLiteral("eth0"), 5);
    fs.netInterface(QStringLiteral("usb0"), 6);
    fs.write(QStringLiteral("sys/class/net/eno1/address"), "00:1b:21:aa:bb:cc\n");
    fs.write(QStringLiteral("sys/class/net/eno1/mtu"), "1492\n");
    fs.write(QStringLiteral("sys/devices/pci0000:00/0000:00:1f.6/modalias"),
             "pci:v00008086d000015BCsv00001028sd0000085Abc02\n");
    fs.link(QStringLiteral("sys/class/net/eno1/device"),
            QStringLiteral("sys/devices/pci0000:00/0000:00:1f.6"));
    fs.write(QStringLiteral("sys/devices/pci0000:00/0000:02:00.0/modalias"),
             "pci:v00008086d00002723sv00008086sd00000084\n");
    fs.link(QStringLiteral("sys/class/net/wlp2s0/device"),
            QStringLiteral("sys/devices/pci0000:00/0000:02:00.0"));
    // The phy80211 folder makes wlp2s0 wireless, type 71.
    fs.folder(QStringLiteral("sys/class/net/wlp2s0/phy80211"));
    // virtio: the function's own alias is unknown, its PCI slot's is known.
    fs.write(QStringLiteral("sys/devices/pci0000:00/0000:00:03.0/modalias"),
             "pci:v00001AF4d00001000sv00001AF4sd00000001\n");
    fs.write(QStringLiteral("sys/devices/pci0000:00/0000:00:03.0/virtio2/modalias"),
             "virtio:d00000001v00001AF4\n");
    fs.link(QStringLiteral("sys/class/net/eth0/device"),
            QStringLiteral("sys/devices/pci0000:00/0000:00:03.0/virtio2"));
    fs.write(QStringLiteral("sys/devices/usb1/1-1/modalias"), "usb:v0000p0000\n");
    fs.link(QStringLiteral("sys/class/net/usb0/device"), QStringLiteral("sys/devices/usb1/1-1"));

    // Route fields are little-endian hex; eno1 has two default routes, at metrics 200 and 100, and
    // the one at 100 gives the expected gateway.
    fs.write(QStringLiteral("proc/net/route"),
             "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
             "eno1\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
             "wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
             "eno1\t00000000\t0201A8C0\t0003\t0\t0\t200\t00000000\t0\t0\t0\n"
             "eno1\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n");
    // /etc/resolv.conf names only the local stub; the expected servers come from the
    // systemd-resolved file instead, IPv6 included.
    fs.write(QStringLiteral("etc/resolv.conf"), "# managed\nnameserver 127.0.0.53\noptions edns0 trust-ad\n");
    fs.write(QStringLiteral("run/systemd/resolve/resolv.conf"),
             "nameserver 192.168.1.1\nnameserver 2001:db8::1\n");
    // tcp_rmem's three tab-separated numbers become the global window joined by spaces;
    // rmem_default and wmem_default become the receive and send buffers.
    fs.write(QStringLiteral("proc/sys/net/ipv4/tcp_rmem"), "4096\t131072\t6291456\n");
    fs.write(QStringLiteral("proc/sys/net/core/rmem_default"), "212992\n");
    fs.write(QStringLiteral("proc/sys/net/core/wmem_default"), "229376\n");
}

TEST(LinuxPcFacts, readsAPreparedTree)
{
    FakeSystem fs;
    buildDesktop(fs);
    const PcFacts facts = LinuxPcFacts(fs.root(), fakeQueries()).read(true);

    // VARIANT follows PRETTY_NAME after one space, then two spaces come before the kernel part and
    // before the machine suffix.
    EXPECT_EQ(
        facts.os,
        QStringLiteral("Fedora Linux 39 (Workstation Edition) Workstation Edition  (Kernel 6.1.0-18-amd64)  "
                       "[x64(64bit)]"));
    EXPECT_EQ(facts.osCode, 33);
    EXPECT_TRUE(facts.currentSystem);
    EXPECT_EQ(facts.cpuName, QStringLiteral("Intel(R) Core(TM) i5-8500 CPU @ 3.00GHz"));
    EXPECT_EQ(facts.cores, 2);
    EXPECT_EQ(facts.logicalProcessors, 4);
    EXPECT_EQ(facts.memoryBytes, 3 * 0x8000000ll);

    QStringList names;
    for (const NetworkAdapter& adapter : facts.adapters)
        names.append(adapter.name);
    EXPECT_EQ(names, (QStringList{QStringLiteral("eno1"), QStringLiteral("wlp2s0"), QStringLiteral("eth0"),
                                  QStringLiteral("usb0"), QStringLiteral("docker0")}));
    ASSERT_EQ(facts.adapters.size(), 5u);
    const NetworkAdapter& wired = facts.adapters.at(0);
    // The description joins vendor and device name with a space; with only a vendor, as for
    // wlp2s0, it is the vendor; with neither, as for usb0 and docker0, it is the interface name.
    EXPECT_EQ(wired.description, QStringLiteral("Intel Corporation Ethernet Connection (7) I219-V"));
    EXPECT_EQ(wired.type, 6);
    EXPECT_EQ(macAddressText(wired.hardwareAddress), QStringLiteral("00-1B-21-AA-BB-CC"));
    EXPECT_EQ(wired.ipAddress, QStringLiteral("192.168.1.10"));
    EXPECT_EQ(wired.subnetMask, QStringLiteral("255.255.255.0"));
    EXPECT_EQ(wired.gateway, QStringLiteral("192.168.1.1")); // the default route with the lowest metric
    EXPECT_EQ(wired.dnsServers, (QStringList{QStringLiteral("192.168.1.1"), QStringLiteral("2001:db8::1")}));
    EXPECT_EQ(facts.adapters.at(1).type, 71);
    EXPECT_EQ(facts.adapters.at(1).description, QStringLiteral("Intel Corporation"));
    EXPECT_EQ(facts.adapters.at(1).ipAddress, QString());
    EXPECT_TRUE(facts.adapters.at(1).dnsServers.isEmpty());
    // eth0's own virtio alias matches nothing, so the description comes from the PCI slot folder
    // above it.
    EXPECT_EQ(facts.adapters.at(2).description, QStringLiteral("Red Hat, Inc. Virtio network device"));
    EXPECT_EQ(facts.adapters.at(3).description, QStringLiteral("usb0"));
    EXPECT_EQ(facts.adapters.at(4).description, QStringLiteral("docker0"));

    // The MTU comes from eno1's mtu file; no interface window is read, so RWIN falls back to the
    // global window.
    EXPECT_EQ(facts.tuning.interfaceMtu, QStringLiteral("1492"));
    EXPECT_EQ(facts.tuning.interfaceWindow, QString());
    EXPECT_EQ(facts.tuning.globalWindow, QStringLiteral("4096 131072 6291456"));
    EXPECT_EQ(facts.tuning.receiveBuffer, QStringLiteral("212992"));
    EXPECT_EQ(facts.tuning.sendBuffer, QStringLiteral("229376"));

    // 384 MiB shows as 384 MB, and 0.375 GB plus half a unit rounds up to 1 GB.
    const EnvironmentValues values = environmentValues(facts, 0);
    EXPECT_EQ(values.cpu,
              QStringLiteral(
                  "Intel(R) Core(TM) i5-8500 CPU @ 3.00GHz ( コア数 : 2 コア ( 論理コア数 : 4 コア ) )"));
    EXPECT_EQ(values.memory, QStringLiteral("384 MB (1 GB)"));
    EXPECT_EQ(values.ethernet, QStringLiteral("Intel Corporation Ethernet Connection (7) I219-V (有線)\r\n") +
                                   kMarker + QStringLiteral("Intel Corporation (無線)\r\n") + kMarker +
                                   QStringLiteral("Red Hat, Inc. Virtio network device (有線)\r\n") +
                                   kMarker + QStringLiteral("usb0 (有線)\r\n") + kMarker +
                                   QStringLiteral("docker0 (有線)"));
}

TEST(LinuxPcFacts, processorSwitchedOffIsNotRead)
{
    FakeSystem fs;
    buildDesktop(fs);
    // read(false) leaves the name and both counts absent although cpuinfo is present.
    const PcFacts facts = LinuxPcFacts(fs.root(), fakeQueries()).read(false);
    EXPECT_FALSE(facts.cpuName);
    EXPECT_FALSE(facts.cores);
    EXPECT_FALSE(facts.logicalProcessors);
}

TEST(LinuxPcFacts, emptyTreeGivesAbsentFactsAndAReportWithLabelsAlone)
{
    FakeSystem fs;
    LinuxSystemQueries queries = fakeQueries();
    // With no os-release and no kernel release the OS description is empty.
    queries.kernelRelease = [] { return std::optional<QString>(); };
    const PcFacts facts = LinuxPcFacts(fs.root(), queries).read(true);
    EXPECT_EQ(facts.os, QString());
    EXPECT_FALSE(facts.cpuName);
    EXPECT_FALSE(facts.cores);
    EXPECT_FALSE(facts.logicalProcessors);
    EXPECT_FALSE(facts.memoryBytes);
    EXPECT_TRUE(facts.adapters.empty());
    // Absent tuning values give Default lines, while the machine lines keep their labels with no
    // value.
    EXPECT_EQ(rwinLine(facts.tuning), QStringLiteral("RWIN値 ：Default"));

    const QStringList lines = buildEnvironmentTemplate(environmentValues(facts, 0));
    EXPECT_EQ(lines.mid(0, 3), (QStringList{QStringLiteral("OS ："), QStringLiteral("CPU ："),
                                            QStringLiteral("メモリ容量 ：")}));
    EXPECT_EQ(lines.at(7), QStringLiteral("LANボード ："));
}

TEST(LinuxPcFacts, fallbacksWhenSysfsIsMissingOrGarbled)
{
    FakeSystem fs;
    // With no PRETTY_NAME the name is "Linux", and with no VARIANT three spaces come before the
    // kernel part.
    fs.write(QStringLiteral("etc/os-release"), "ID=alpine\n"); // no PRETTY_NAME: os-release's default
    fs.write(QStringLiteral("proc/cpuinfo"), "processor\t: 0\nCPU implementer\t: 0x41\nCPU part\t: "
                                             "0xd08\n\nprocessor\t: 1\nCPU implementer\t: 0x41\n"
                                             "CPU part\t: 0xd08\n");
    // An online list and a block size that do not parse make the code fall back: logical
    // processors are counted from cpuinfo's entries and memory is MemTotal in kB times 1024.
    fs.write(QStringLiteral("sys/devices/system/cpu/online"), "zero-one\n");
    fs.write(QStringLiteral("sys/devices/system/memory/block_size_bytes"), "nothex\n");
    fs.write(QStringLiteral("sys/devices/system/memory/memory0/state"), "online\n");
    fs.write(QStringLiteral("proc/meminfo"), "MemFree: 1 kB\nMemTotal:       24683612 kB\n");
    LinuxSystemQueries queries = fakeQueries();
    queries.machine = [] { return std::optional<QString>(QStringLiteral("aarch64")); };

    const PcFacts facts = LinuxPcFacts(fs.root(), queries).read(true);
    EXPECT_EQ(facts.os, QStringLiteral("Linux   (Kernel 6.1.0-18-amd64)  [arm64(64bit)]"));
    // Without a model name the name is built from the implementer and part fields.
    EXPECT_EQ(facts.cpuName, QStringLiteral("CPU implementer 0x41 part 0xd08"));
    EXPECT_EQ(facts.logicalProcessors, 2); // counted from cpuinfo
    // With cores absent the CPU report line is left empty, even though a name and a logical count
    // are known.
    EXPECT_FALSE(facts.cores);             // no topology anywhere: the CPU line stays empty
    EXPECT_EQ(environmentValues(facts, 0).cpu, QString());
    EXPECT_EQ(facts.memoryBytes, 24683612ll * 1024);
}

TEST(LinuxOsDescription, wordSizeFromTheMachine)
{
    // Known machines map to a shorter name with a word size; armv7l and riscv64 keep their own
    // names, with 32 or 64 bits as listed.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"x86_64", "[x64(64bit)]"},    {"aarch64", "[arm64(64bit)]"},   {"i686", "[x86(32bit)]"},
        {"armv7l", "[armv7l(32bit)]"}, {"riscv64", "[riscv64(64bit)]"},
    };
    for (const auto& [machine, suffix] : cases)
        EXPECT_EQ(linuxOsDescription(QStringLiteral("Debian GNU/Linux 12 (bookworm)"), QString(),
                                     QStringLiteral("6.1.0"), QString::fromLatin1(machine)),
                  QStringLiteral("Debian GNU/Linux 12 (bookworm)   (Kernel 6.1.0)  ") +
                      QString::fromLatin1(suffix));
}

TEST(CpuList, countsRangesAndRejectsGarbage)
{
    // Ranges count inclusively and a trailing newline is allowed: 0-3 is 4, 8 is 1 and 10-11 is 2,
    // total 7. An empty list, a reversed range or non-numbers give no count.
    EXPECT_EQ(countCpuList(QStringLiteral("0-3,8,10-11\n")), 7);
    EXPECT_EQ(countCpuList(QStringLiteral("0")), 1);
    EXPECT_FALSE(countCpuList(QStringLiteral("")));
    EXPECT_FALSE(countCpuList(QStringLiteral("3-1")));
    EXPECT_FALSE(countCpuList(QStringLiteral("a-b")));
}

// Reads PRETTY_NAME straight from the real file, quotes removed, to compare with what LinuxPcFacts
// builds; empty if the file or line is missing.
QString prettyNameOfThisMachine()
{
    QFile file(QStringLiteral("/etc/os-release"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("PRETTY_NAME="))
            return QString::fromUtf8(line.mid(12)).remove(QLatin1Char('"'));
    }
    return {};
}

// MemTotal is in kB, so the first number after the label is multiplied by 1024; 0 if the file or
// line is missing.
qint64 memTotalOfThisMachine()
{
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("MemTotal:"))
            return line.mid(9).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

TEST(LinuxPcFacts, thisMachine)
{
    // The default constructor reads the real system, so these checks accept a range rather than
    // exact values.
    const PcFacts facts = LinuxPcFacts().read(true);
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    const QString pretty = prettyNameOfThisMachine();
    // Checked only when the file has a PRETTY_NAME; the description must start with it followed by
    // a space.
    if (!pretty.isEmpty()) {
        EXPECT_TRUE(facts.os.startsWith(pretty + QLatin1Char(' '))) << facts.os.toStdString();
    }
    EXPECT_TRUE(facts.os.contains(QStringLiteral("(Kernel %1)").arg(QString::fromUtf8(names.release))))
        << facts.os.toStdString();
    ASSERT_TRUE(facts.logicalProcessors);
    // Logical processors must equal the count the system reports as online.
    EXPECT_EQ(*facts.logicalProcessors, sysconf(_SC_NPROCESSORS_ONLN));
    ASSERT_TRUE(facts.cores);
    EXPECT_GE(*facts.cores, 1);
    EXPECT_LE(*facts.cores, *facts.logicalProcessors);
    // Installed memory is at least what the kernel manages and not far above it.
    const qint64 memTotal = memTotalOfThisMachine();
    ASSERT_TRUE(facts.memoryBytes);
    EXPECT_GE(*facts.memoryBytes, memTotal);
    EXPECT_LT(*facts.memoryBytes, memTotal + memTotal / 2);
    // The loopback interface must never be listed as an adapter.
    for (const NetworkAdapter& adapter : facts.adapters)
        EXPECT_NE(adapter.name, QStringLiteral("lo"));
}

} // namespace
