#pragma once

#include <QObject>

enum class ColorScheme { Light, Dark };

// Where the desktop's light or dark mode comes from. current() is the mode now; changed() tells that
// the desktop announced a new mode.
class ColorSchemeSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual ColorScheme current() = 0;

signals:
    void changed();
};
