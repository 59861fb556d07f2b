/*
 * Compresses a packed RGB picture into JPEG bytes in memory with libjpeg. encode checks the
 * arguments and prepares the output array, and encodeRows runs the compressor one row at a time.
 * The error manager turns a libjpeg error into a longjmp back to encodeRows, and its formatted
 * message becomes the error detail. The destination manager collects the bytes in its own 64 KiB
 * buffer and appends each full buffer, then the used part of the last one, to the caller's array.
 */
#include "support/JpegWriter.h"

#include <csetjmp>
#include <cstdio>
#include <memory>

#include <jpeglib.h>

namespace {

// libjpeg ends the process on an error unless its error exit jumps back; the jump target lives in
// a function that holds no C++ objects, so nothing is skipped on the way out.
struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void leaveOnError(j_common_ptr info)
{
    // The cast is valid because the libjpeg struct is the first member of ErrorManager. The same
    // holds for Destination in the callbacks below.
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    manager->base.format_message(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// Collects the encoded bytes in a QByteArray owned by the caller.
struct Destination
{
    jpeg_destination_mgr base;
    QByteArray* output;
    JOCTET buffer[64 * 1024];
};

void startOutput(j_compress_ptr compressor)
{
    auto* destination = reinterpret_cast<Destination*>(compressor->dest);
    destination->base.next_output_byte = destination->buffer;
    destination->base.free_in_buffer = sizeof destination->buffer;
}

// libjpeg calls this when the buffer is full. It must take the whole buffer whatever
// free_in_buffer says, and returning TRUE tells it to keep going without suspending.
boolean flushOutput(j_compress_ptr compressor)
{
    auto* destination = reinterpret_cast<Destination*>(compressor->dest);
    destination->output->append(reinterpret_cast<const char*>(destination->buffer), qsizetype(sizeof destination->buffer));
    startOutput(compressor);
    return TRUE;
}

void endOutput(j_compress_ptr compressor)
{
    auto* destination = reinterpret_cast<Destination*>(compressor->dest);
    // For example, if 1000 bytes of the 65536-byte buffer are still free at the end, 64536 bytes
    // are appended.
    const std::size_t used = sizeof destination->buffer - destination->base.free_in_buffer;
    destination->output->append(reinterpret_cast<const char*>(destination->buffer), qsizetype(used));
}

bool encodeRows(const unsigned char* rgb, int width, int height, std::size_t stride, int quality,
                Destination* destination, ErrorManager* errors)
{
    jpeg_compress_struct compressor;
    compressor.err = jpeg_std_error(&errors->base);
    errors->base.error_exit = leaveOnError;
    // Cleared so that an error exit without text gives an empty detail rather than old bytes.
    errors->message[0] = '\0';
    // After a longjmp, setjmp returns nonzero here, and the compressor is destroyed to release
    // what libjpeg has allocated.
    if (setjmp(errors->jump)) {
        jpeg_destroy_compress(&compressor);
        return false;
    }
    jpeg_create_compress(&compressor);
    destination->base.init_destination = startOutput;
    destination->base.empty_output_buffer = flushOutput;
    destination->base.term_destination = endOutput;
    compressor.dest = &destination->base;
    compressor.image_width = JDIMENSION(width);
    compressor.image_height = JDIMENSION(height);
    compressor.input_components = 3;
    compressor.in_color_space = JCS_RGB;
    jpeg_set_defaults(&compressor);
    // TRUE forces baseline-compatible quantization tables.
    jpeg_set_quality(&compressor, quality, TRUE);
    jpeg_start_compress(&compressor, TRUE);
    while (compressor.next_scanline < compressor.image_height) {
        // Each row starts stride bytes after the one before, so padding at the end of a row is
        // skipped. The cast only meets libjpeg's non-const row type.
        JSAMPROW row = const_cast<unsigned char*>(rgb + std::size_t(compressor.next_scanline) * stride);
        jpeg_write_scanlines(&compressor, &row, 1);
    }
    jpeg_finish_compress(&compressor);
    jpeg_destroy_compress(&compressor);
    return true;
}

} // namespace

Result<QByteArray> JpegWriter::encode(const unsigned char* rgb, int width, int height, std::size_t stride,
                                      int quality)
{
    // Each row needs at least three bytes per pixel, so a width of 100 needs a stride of 300 or
    // more.
    if (rgb == nullptr || width <= 0 || height <= 0 || stride < std::size_t(width) * 3)
        return Error{kEncodeFailedMessage, QStringLiteral("empty picture (%1 x %2)").arg(width).arg(height)};
    if (quality < 1 || quality > 100)
        return Error{kEncodeFailedMessage, QStringLiteral("quality %1 outside 1 to 100").arg(quality)};

    QByteArray output;
    // The destination holds a 64 KiB buffer, so it is allocated on the heap.
    auto destination = std::make_unique<Destination>();
    destination->output = &output;
    ErrorManager errors;
    if (!encodeRows(rgb, width, height, stride, quality, destination.get(), &errors))
        return Error{kEncodeFailedMessage, QString::fromLocal8Bit(errors.message)};
    return output;
}
