/*
 * Switches the whole application between a dark look and the platform's own look, following a
 * ColorSchemeSource. The constructor records the running style's name before any switch happens,
 * and connects the source's changed signal to apply(), so each announced change restyles at once.
 * apply() reads the source's current scheme. For dark it installs Fusion with darkPalette();
 * otherwise it restores the recorded style with an empty palette. followDesktop() builds the
 * portal and GNOME sources, combines them and applies once before returning.
 */
#include "gui/Theme.h"

#include "gui/ColorSchemeGnome.h"
#include "gui/ColorSchemePortal.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace {

const QString DarkStyle = QStringLiteral("Fusion");

void setStyle(const QString& name)
{
    // The comparison ignores case, so a name that differs from the running style only in case
    // causes no restyle.
    if (QApplication::style()->name().compare(name, Qt::CaseInsensitive) == 0)
        return;
    // If QStyleFactory knows no style of that name, create() returns null and the current style
    // stays.
    if (QStyle* style = QStyleFactory::create(name))
        QApplication::setStyle(style);
}

} // namespace

Theme::Theme(ColorSchemeSource& source, QObject* parent)
    : QObject(parent), m_source(source), m_platformStyle(QApplication::style()->name())
{
    connect(&m_source, &ColorSchemeSource::changed, this, &Theme::apply);
}

void Theme::apply()
{
    m_applied = m_source.current();
    // Any scheme other than Dark, Light included, gets the platform look.
    if (m_applied == ColorScheme::Dark) {
        setStyle(DarkStyle);
        QApplication::setPalette(darkPalette());
    } else {
        setStyle(m_platformStyle);
        // An empty palette resolves to the style's and the platform's own.
        QApplication::setPalette(QPalette());
    }
}

Theme* Theme::followDesktop(QObject* parent)
{
    // Ownership chains through Qt parents: `parent` owns the portal, the portal owns the GNOME
    // source and the combined source, and that owns the theme. Deleting `parent` therefore removes
    // all four.
    auto* portal = new ColorSchemePortal(QDBusConnection::sessionBus(), parent);
    auto* gnome = new ColorSchemeGnome(QString(), portal);
    auto* desktop = new PreferredColorScheme(*portal, *gnome, portal);
    auto* theme = new Theme(*desktop, desktop);
    // The connection only reacts to later changes, so the current scheme is applied here once.
    theme->apply();
    return theme;
}

QPalette Theme::darkPalette()
{
    const QColor window(45, 45, 48);
    const QColor base(30, 30, 30);
    const QColor text(230, 230, 230);
    const QColor disabledText(128, 128, 128);
    const QColor highlight(38, 79, 120);

    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    // AlternateBase takes the window colour, so alternating rows stand apart from the darker base.
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(255, 80, 80));
    palette.setColor(QPalette::Light, QColor(70, 70, 74));
    palette.setColor(QPalette::Midlight, QColor(60, 60, 64));
    palette.setColor(QPalette::Mid, QColor(40, 40, 42));
    palette.setColor(QPalette::Dark, QColor(25, 25, 26));
    palette.setColor(QPalette::Shadow, QColor(10, 10, 10));
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(86, 156, 214));
    palette.setColor(QPalette::LinkVisited, QColor(170, 130, 220));
    // setColor without a group sets all three groups, so these later calls override the disabled
    // group only.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(60, 60, 64));
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    return palette;
}
