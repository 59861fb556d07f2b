#pragma once

#include "gui/ColorSchemeSource.h"

#include <QObject>
#include <QPalette>
#include <QString>

// Dresses every window of the program in the desktop's mode: Fusion with a dark palette for dark,
// the platform's own style and palette for light. Each apply() asks the source again; a change the
// source announces is applied at once.
class Theme : public QObject
{
    Q_OBJECT

public:
    // Remembers the platform's style, so light can return to it; call after QApplication exists.
    explicit Theme(ColorSchemeSource& source, QObject* parent = nullptr);

    void apply();
    ColorScheme applied() const { return m_applied; }

    // The portal on the session bus, GNOME's setting where the portal does not answer, followed from
    // now on and applied once; owned by `parent`.
    static Theme* followDesktop(QObject* parent);

    static QPalette darkPalette();

private:
    ColorSchemeSource& m_source;
    QString m_platformStyle;
    ColorScheme m_applied = ColorScheme::Light;
};
