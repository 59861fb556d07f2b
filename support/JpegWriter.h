#pragma once

#include "support/Result.h"

#include <QByteArray>

#include <cstddef>

// JPEG encoding of 24-bit pictures with libjpeg-turbo.
namespace JpegWriter {

inline const QString kEncodeFailedMessage = QStringLiteral("JPEG形式に変換できません。");

// Encodes `height` rows of `width` RGB pixels (three bytes each, red first); row n starts at
// rgb + n * stride. Quality runs from 1 to 100.
Result<QByteArray> encode(const unsigned char* rgb, int width, int height, std::size_t stride, int quality);

} // namespace JpegWriter
