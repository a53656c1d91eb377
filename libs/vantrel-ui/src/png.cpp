/*
 * Decodes a PNG held in memory into 8-bit RGBA pixels with libpng's simplified API, returning none
 * for empty, damaged or oversized input.
 */
#include "vantrel/png.hpp"

#include <cstring>

#include <png.h>

namespace vantrel {
namespace {

// Bounds the allocation: 8192 x 8192 pixels at 4 bytes each come to 256 MiB.
constexpr png_uint_32 max_side = 8192;

// Frees the reader's state whatever way the decode ends.
struct ImageReader {
    png_image image;
    ImageReader() {
        // libpng requires the structure to be zeroed and its version set before reading begins.
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
    }
    ~ImageReader() { png_image_free(&image); }
    ImageReader(const ImageReader&) = delete;
    ImageReader& operator=(const ImageReader&) = delete;
};

} // namespace

std::optional<RgbaImage> decode_png_rgba(std::span<const unsigned char> bytes) {
    if (bytes.empty()) return std::nullopt;
    ImageReader reader;
    png_image& image = reader.image;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    if (image.width == 0 || image.height == 0 || image.width > max_side || image.height > max_side)
        return std::nullopt;
    // The format must be set before the buffer is sized, because PNG_IMAGE_SIZE computes from it,
    // and finish_read converts to it. The row stride of 0 passed there means tightly packed rows.
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return std::nullopt;
    return out;
}

} // namespace vantrel
