// GLib's headers use "signals" as a member name.
#pragma push_macro("signals")
#undef signals
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#pragma pop_macro("signals")

#include "gui/ColorSchemeGnome.h"
#include "gui/ColorSchemePortal.h"
#include "gui/Theme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "GuiTestApp.h"
#include "../testsupport/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// The fake portal is registered under this service name and object path, and announce sends
// SettingChanged from this path and interface, so a client must use the same three names to see
// either.
const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString SettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

// A private session bus: nothing on it is activatable, so only what a test registers answers.
class TestBus
{
public:
    // Writes a bus config that listens on a socket in the temporary folder, runs dbus-daemon with
    // it, and takes the first line of its output as the bus address. Returns false if the config
    // cannot be written, the daemon does not start within 5 s, or a wait for output passes 5 s
    // with nothing.
    bool start()
    {
        const QString config = m_folder.filePath("bus.conf");
        // The policy lets any connection own any name and send anywhere, which is what lets the
        // fake portal take the portal's well-known name on this bus.
        const QString text =
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                           "<auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n")
                .arg(m_folder.path());
        if (!testfiles::writeAll(config, text.toUtf8()))
            return false;
        // --nofork keeps the daemon as this QProcess's own child, so terminate in the destructor
        // reaches it; --print-address=1 puts the address on standard output.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                        QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000))
            return false;
        // The address can arrive over several reads; this loops until a whole line is buffered,
        // giving each wait 5 s.
        while (!m_daemon.canReadLine()) {
            if (!m_daemon.waitForReadyRead(5000))
                return false;
        }
        // Trimmed to drop the newline; an empty address counts as a failed start.
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !m_address.isEmpty();
    }

    // SIGTERM, then up to 5 s for the daemon to end. Members are destroyed after this body in
    // reverse order, so the daemon is gone before m_folder deletes its socket and config.
    ~TestBus()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }

    // Each name is a separate connection; the fixture opens one for the service side and one for
    // the program side and later closes each by the same name.
    QDBusConnection connect(const QString& name) { return QDBusConnection::connectToBus(m_address, name); }
    QDir folder() const { return QDir(m_folder.path()); }

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
};

// The settings portal as desktops run it: "Read" answers the value wrapped twice, a missing value is
// the portal's NotFound error, and changes are announced with SettingChanged.
class FakePortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // NoValue makes Read answer NotFound, as a portal does when the setting is absent.
    static constexpr int NoValue = -1;
    // Atomic because the test thread writes it while Read runs on the portal thread.
    std::atomic<int> scheme{NoValue};

public slots:
    // Only the appearance group's color-scheme key yields a value. Any other key, or NoValue, gets
    // the NotFound error through QDBusContext; once an error reply is sent, QtDBus does not send
    // the empty return value.
    QDBusVariant Read(const QString& group, const QString& key)
    {
        if (group != "org.freedesktop.appearance" || key != "color-scheme" || scheme.load() == NoValue) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
            return {};
        }
        // A scheme of 1 goes out as variant(variant(uint32 1)). A value such as 7 passes through
        // unchanged, so the client has to cope with numbers outside the portal's range.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(uint(scheme.load())))));
    }
};

// GNOME's interface schema as GNOME 42 and later install it, or as older ones did (no "color-scheme"),
// compiled into a folder of its own.
const char* const GnomeSchema = R"(<schemalist>
  <enum id="org.gnome.desktop.interface.ColorScheme">
    <value nick="default" value="0"/>
    <value nick="prefer-dark" value="1"/>
    <value nick="prefer-light" value="2"/>
  </enum>
  <schema id="org.gnome.desktop.interface" path="/org/gnome/desktop/interface/">
    <key name="color-scheme" enum="org.gnome.desktop.interface.ColorScheme"><default>'default'</default></key>
    <key name="gtk-theme" type="s"><default>'Adwaita'</default></key>
  </schema>
</schemalist>
)";
// The same schema without the enum and the color-scheme key.
const char* const OldGnomeSchema = R"(<schemalist>
  <schema id="org.gnome.desktop.interface" path="/org/gnome/desktop/interface/">
    <key name="gtk-theme" type="s"><default>'Adwaita'</default></key>
  </schema>
</schemalist>
)";

// Writes the XML under a .gschema.xml name in the folder and compiles it there. Returns false if
// the write fails or the tool exits non-zero; QProcess::execute also gives a negative code when
// the tool cannot be started.
bool compileSchema(const QString& folder, const char* xml)
{
    if (!testfiles::writeAll(QDir(folder).filePath("org.gnome.desktop.interface.gschema.xml"), QByteArray(xml)))
        return false;
    return QProcess::execute(QStringLiteral("glib-compile-schemas"), {folder}) == 0;
}

// The desktop's side of GNOME's setting: writes through the same schema into the process's settings
// backend, which the tests make the in-memory one.
class GnomeDesktop
{
public:
    // Schemas are looked up only in the given folder, with no parent source, so schemas installed
    // on the machine play no part. With no compiled schema, or no interface schema in it,
    // m_settings stays null and set returns false.
    explicit GnomeDesktop(const QString& schemaFolder)
    {
        GSettingsSchemaSource* source =
            g_settings_schema_source_new_from_directory(QFile::encodeName(schemaFolder).constData(), nullptr, TRUE, nullptr);
        if (!source)
            return;
        // A null backend means the default one, which SetUpTestSuite made the in-memory backend; a
        // null path is allowed because the schema fixes its own path.
        if (GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", FALSE)) {
            m_settings = g_settings_new_full(schema, nullptr, nullptr);
            g_settings_schema_unref(schema);
        }
        g_settings_schema_source_unref(source);
    }
    ~GnomeDesktop()
    {
        // The key is reset only after a successful write, so a value does not carry over in the
        // shared in-memory backend into the next case or test.
        if (m_written)
            g_settings_reset(m_settings, "color-scheme");
        if (m_settings)
            g_object_unref(m_settings);
    }
    GnomeDesktop(const GnomeDesktop&) = delete;
    GnomeDesktop& operator=(const GnomeDesktop&) = delete;

    bool set(const char* scheme)
    {
        // A failed write also clears m_written, so the destructor then leaves the key alone.
        m_written = m_settings && g_settings_set_string(m_settings, "color-scheme", scheme);
        return m_written;
    }

private:
    GSettings* m_settings = nullptr;
    bool m_written = false;
};

// Each test gets its own dbus-daemon with two connections to it, a portal object on its own thread
// (on the bus only after publishPortal), and a non-Fusion style with the default palette; TearDown
// goes back to Fusion.
class ThemeTest : public ::testing::Test
{
protected:
    // Runs once, before any test creates a GSettings object; gnomeSchemaFolder checks that the
    // memory backend was really the one chosen.
    static void SetUpTestSuite()
    {
        guiApplication();
        // Never the user's own settings: GLib takes its backend from this the first time one is needed.
        qputenv("GSETTINGS_BACKEND", "memory");
    }

    void SetUp() override
    {
        // A style other than Fusion, so that light and dark differ in style as on a desktop.
        QApplication::setStyle(QStringLiteral("Windows"));
        // Clears any dark palette an earlier test left behind.
        QApplication::setPalette(QPalette());
        ASSERT_TRUE(m_bus.start()) << "dbus-daemon did not start";
        m_service = m_bus.connect(QStringLiteral("fake-portal"));
        m_client = m_bus.connect(QStringLiteral("kestrin"));
        ASSERT_TRUE(m_service.isConnected());
        ASSERT_TRUE(m_client.isConnected());
        // The portal answers from a thread of its own: the program's read blocks the main thread.
        m_portalThread.start();
        m_portal = std::make_unique<FakePortal>();
        // QtDBus delivers calls to an object on the object's own thread, so Read runs there while
        // the main thread waits for the reply.
        m_portal->moveToThread(&m_portalThread);
    }

    // The object is unregistered first so no call reaches it, then the thread is stopped, and only
    // then is the portal deleted, so deletion cannot overlap a Read.
    void TearDown() override
    {
        m_service.unregisterObject(PortalPath);
        m_portalThread.quit();
        m_portalThread.wait();
        m_portal.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("kestrin"));
        QApplication::setStyle(QStringLiteral("Fusion"));
        QApplication::setPalette(QPalette());
    }

    // A compiled GNOME schema (`xml`) in a folder of this test; empty when there is none.
    QString gnomeSchemaFolder(const char* xml)
    {
        // Always the same "schemas" folder inside the bus's temporary folder. With xml null the
        // folder is made but left empty, which is the "no schema installed" case.
        const QString folder = m_bus.folder().filePath(QStringLiteral("schemas"));
        QDir().mkpath(folder);
        if (xml && !compileSchema(folder, xml)) {
            ADD_FAILURE() << "glib-compile-schemas failed";
            return {};
        }
        // g_settings_backend_get_default returns a new reference, hence the unref.
        GSettingsBackend* backend = g_settings_backend_get_default();
        EXPECT_STREQ(G_OBJECT_TYPE_NAME(backend), "GMemorySettingsBackend") << "not the in-memory settings";
        g_object_unref(backend);
        return folder;
    }

    void publishPortal(int scheme)
    {
        // Set before registering, so the very first Read already sees it.
        m_portal->scheme = scheme;
        ASSERT_TRUE(m_service.registerObject(PortalPath, m_portal.get(), QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_service.registerService(PortalService));
    }

    void announce(const QString& group, const QString& key, uint value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(PortalPath, SettingsInterface, QStringLiteral("SettingChanged"));
        // Unlike Read, the value is wrapped once: announce(group, "accent-color", 1) sends the two
        // strings and variant(uint32 1).
        signal << group << key << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
        ASSERT_TRUE(m_service.send(signal));
    }

    void switchTo(int scheme)
    {
        // The stored value changes before the signal goes out, so a Read made on receipt of the
        // signal already gets the new scheme.
        m_portal->scheme = scheme;
        announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), uint(scheme));
    }

    static bool looksDark(const QWidget& widget)
    {
        // On Qt's 0 to 255 lightness scale, a black background (0) with white text (255) counts as
        // dark; a background of 100 or more never does.
        return widget.palette().color(QPalette::Window).lightness() < 100
            && widget.palette().color(QPalette::WindowText).lightness() > 160;
    }

    // Widgets take a new application palette from a posted event.
    static bool becomesDark(const QWidget& widget, bool dark)
    {
        // qWaitFor processes events while it polls, which lets the posted palette change reach the
        // widget; it gives up after 2 s.
        return QTest::qWaitFor([&] { return looksDark(widget) == dark; }, 2000);
    }

    // Lower-cased so the checks against "fusion" and "windows" do not depend on how the style
    // capitalises its name.
    static QString styleName() { return QApplication::style()->name().toLower(); }

    TestBus m_bus;
    // Both start unconnected, with an empty name, until SetUp replaces them with connections to
    // the test bus.
    QDBusConnection m_service{QString()};
    QDBusConnection m_client{QString()};
    QThread m_portalThread;
    std::unique_ptr<FakePortal> m_portal;
};

} // namespace

TEST_F(ThemeTest, PortalValueChoosesTheLookAtStart)
{
    struct Case
    {
        int scheme;
        ColorScheme expected;
    };
    // 0 is "no preference", 2 "prefer light"; a value outside the portal's range is light too.
    const Case cases[] = {{1, ColorScheme::Dark}, {0, ColorScheme::Light}, {2, ColorScheme::Light}, {7, ColorScheme::Light}};
    // Published once; each case only changes the stored number, so the expectations hold only if
    // current() asks the portal again on each call.
    publishPortal(FakePortal::NoValue);
    ColorSchemePortal portal(m_client);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme);
        m_portal->scheme = c.scheme;
        EXPECT_EQ(portal.current(), c.expected);
    }
}

TEST_F(ThemeTest, DarkDressesEveryWindowInFusionAndLightReturnsToThePlatformLook)
{
    QWidget window;
    window.show();
    const QColor lightWindow = window.palette().color(QPalette::Window);

    publishPortal(1);
    ColorSchemePortal portal(m_client);
    Theme theme(portal);
    theme.apply();
    EXPECT_EQ(theme.applied(), ColorScheme::Dark);
    EXPECT_EQ(styleName(), "fusion");
    EXPECT_TRUE(becomesDark(window, true));
    QDialog laterDialog;
    // Made after dark was applied, and checked without waiting: a new window has to come up dark.
    EXPECT_TRUE(looksDark(laterDialog));

    m_portal->scheme = 0;
    theme.apply();
    EXPECT_EQ(theme.applied(), ColorScheme::Light);
    EXPECT_EQ(styleName(), "windows");
    EXPECT_TRUE(becomesDark(window, false));
    // Light has to be exactly what it was before any theme ran, down to the saved window colour.
    EXPECT_EQ(window.palette().color(QPalette::Window), lightWindow);
}

TEST_F(ThemeTest, MissingPortalOrValueIsLight)
{
    {
        SCOPED_TRACE("no portal on the bus");
        ColorSchemePortal portal(m_client);
        Theme theme(portal);
        theme.apply();
        EXPECT_EQ(theme.applied(), ColorScheme::Light);
        EXPECT_EQ(styleName(), "windows");
    }
    {
        SCOPED_TRACE("portal without the value");
        publishPortal(FakePortal::NoValue);
        ColorSchemePortal portal(m_client);
        EXPECT_EQ(portal.current(), ColorScheme::Light);
    }
    {
        SCOPED_TRACE("no bus at all");
        // A name that was never connected gives a QDBusConnection that is not connected; current()
        // still has to answer Light.
        ColorSchemePortal portal(QDBusConnection(QStringLiteral("never-connected")));
        EXPECT_EQ(portal.current(), ColorScheme::Light);
    }
}

TEST_F(ThemeTest, RunningProgramSwitchesWhenTheDesktopAnnouncesTheMode)
{
    publishPortal(0);
    ColorSchemePortal portal(m_client);
    Theme theme(portal);
    theme.apply();
    QWidget window;
    window.show();
    ASSERT_FALSE(looksDark(window));

    switchTo(1);
    // Waits for applied() first and then for the window, because the palette reaches widgets only
    // through posted events.
    EXPECT_TRUE(QTest::qWaitFor([&] { return theme.applied() == ColorScheme::Dark; }, 5000));
    EXPECT_TRUE(becomesDark(window, true));
    EXPECT_EQ(styleName(), "fusion");

    switchTo(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return theme.applied() == ColorScheme::Light; }, 5000));
    EXPECT_TRUE(becomesDark(window, false));
    EXPECT_EQ(styleName(), "windows");
}

TEST_F(ThemeTest, OtherSettingsChangingDoNotTouchTheLook)
{
    publishPortal(0);
    ColorSchemePortal portal(m_client);
    QSignalSpy changes(&portal, &ColorSchemeSource::changed);
    // As at window creation: the first read is a round trip behind the subscription, so the bus has
    // the subscription before anything is announced.
    ASSERT_EQ(portal.current(), ColorScheme::Light);

    announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 1);
    announce(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("gtk-theme"), 1);
    // Signals arrive in order: once this one is in, the two above have been seen.
    switchTo(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes.count() > 0; }, 5000));
    // After the first change arrives, 50 ms more of events, so a late second signal would still be
    // counted; exactly one shows the accent-color and gtk-theme announcements caused none.
    QTest::qWait(50);
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(ThemeTest, GnomeSettingDecidesWhereNoPortalAnswers)
{
    struct Case
    {
        const char* name;
        const char* schema;
        const char* value;
        ColorScheme expected;
    };
    const Case cases[] = {
        {"prefer-dark", GnomeSchema, "prefer-dark", ColorScheme::Dark},
        {"prefer-light", GnomeSchema, "prefer-light", ColorScheme::Light},
        {"default", GnomeSchema, "default", ColorScheme::Light},
        {"schema without the key", OldGnomeSchema, nullptr, ColorScheme::Light},
        {"no schema installed", nullptr, nullptr, ColorScheme::Light},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No portal is published, so the GNOME setting decides. The GnomeDesktop destructor resets
        // the key when each pass ends, and the folder is removed so the next case compiles into an
        // empty folder.
        const QString folder = gnomeSchemaFolder(c.schema);
        GnomeDesktop desktop(folder);
        if (c.value) {
            ASSERT_TRUE(desktop.set(c.value));
        }
        ColorSchemePortal portal(m_client);
        ColorSchemeGnome gnome(folder);
        PreferredColorScheme preferred(portal, gnome);
        Theme theme(preferred);
        theme.apply();
        EXPECT_EQ(theme.applied(), c.expected);
        // answer() holds a value exactly in the cases where the desktop wrote one.
        EXPECT_EQ(gnome.answer().has_value(), c.value != nullptr);
        QDir(folder).removeRecursively();
    }
}

TEST_F(ThemeTest, RunningProgramSwitchesWhenGnomesSettingChanges)
{
    const QString folder = gnomeSchemaFolder(GnomeSchema);
    GnomeDesktop desktop(folder);
    ColorSchemePortal portal(m_client);
    ColorSchemeGnome gnome(folder);
    PreferredColorScheme preferred(portal, gnome);
    Theme theme(preferred);
    theme.apply();
    QWidget window;
    window.show();
    ASSERT_FALSE(looksDark(window));

    ASSERT_TRUE(desktop.set("prefer-dark"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return theme.applied() == ColorScheme::Dark; }, 5000));
    EXPECT_TRUE(becomesDark(window, true));

    ASSERT_TRUE(desktop.set("default"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return theme.applied() == ColorScheme::Light; }, 5000));
    EXPECT_TRUE(becomesDark(window, false));
}

TEST_F(ThemeTest, PortalWinsOverGnomeWhereItAnswers)
{
    const QString folder = gnomeSchemaFolder(GnomeSchema);
    GnomeDesktop desktop(folder);
    ASSERT_TRUE(desktop.set("prefer-dark"));
    publishPortal(0);
    ColorSchemePortal portal(m_client);
    ColorSchemeGnome gnome(folder);
    PreferredColorScheme preferred(portal, gnome);
    Theme theme(preferred);
    theme.apply();
    // A portal answer of 0 (no preference) still counts as an answer and overrides GNOME's
    // prefer-dark.
    EXPECT_EQ(theme.applied(), ColorScheme::Light);

    // GNOME turning light while the portal says dark leaves the program dark.
    switchTo(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return theme.applied() == ColorScheme::Dark; }, 5000));
    // The spy is attached after the switch, so it counts only GNOME's own change; once that is
    // seen, the look must still be dark.
    QSignalSpy gnomeChanges(&gnome, &ColorSchemeSource::changed);
    ASSERT_TRUE(desktop.set("prefer-light"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gnomeChanges.count() > 0; }, 5000));
    EXPECT_EQ(theme.applied(), ColorScheme::Dark);
}

#include "test_Theme.moc"
