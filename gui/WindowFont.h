#pragma once

#include <QFont>

// The windows were laid out in pixels for a 12-pixel proportional Gothic face; these families keep its
// metrics on Linux.
QFont windowFont(int pixelSize = 12, bool bold = false);
