#pragma once

#include <QObject>

#include <optional>

enum class ColorScheme { Light, Dark };

// Where the desktop's light or dark mode comes from. answer() is the mode now, or nothing when this
// source cannot tell (no service, no setting); changed() tells that the desktop announced a new mode.
class ColorSchemeSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual std::optional<ColorScheme> answer() = 0;

    // A desktop that tells nothing is light.
    ColorScheme current() { return answer().value_or(ColorScheme::Light); }

signals:
    void changed();
};

// The first source where it answers, the second otherwise; a change announced by either is passed on.
class PreferredColorScheme : public ColorSchemeSource
{
    Q_OBJECT

public:
    PreferredColorScheme(ColorSchemeSource& first, ColorSchemeSource& second, QObject* parent = nullptr)
        : ColorSchemeSource(parent), m_first(first), m_second(second)
    {
        connect(&m_first, &ColorSchemeSource::changed, this, &ColorSchemeSource::changed);
        connect(&m_second, &ColorSchemeSource::changed, this, &ColorSchemeSource::changed);
    }

    std::optional<ColorScheme> answer() override
    {
        if (const std::optional<ColorScheme> first = m_first.answer())
            return first;
        return m_second.answer();
    }

private:
    ColorSchemeSource& m_first;
    ColorSchemeSource& m_second;
};
