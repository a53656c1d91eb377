#pragma once
// PNG decoding to 8-bit RGBA.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantrel {

// Pixels with 8 bits per component, not premultiplied, rows top to bottom.
struct RgbaImage {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Any PNG colour type converted to RGBA (grey and RGB get alpha 255); none when the bytes do not
// decode (damaged, truncated, bad checksum) or the image is larger than 8192 x 8192.
std::optional<RgbaImage> decode_png_rgba(std::span<const unsigned char> bytes);

} // namespace vantrel
