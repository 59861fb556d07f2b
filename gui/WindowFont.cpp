/*
 * Returns a font of the given pixel size and weight whose family list falls back, in order,
 * through three Japanese Gothic faces.
 */
#include "gui/WindowFont.h"

#include <QStringList>

QFont windowFont(int pixelSize, bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}
