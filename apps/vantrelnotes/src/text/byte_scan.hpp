#pragma once
// Byte loops that the text functions spend their time in, 16 bytes at a time where the CPU
// allows it.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantrel::notes {

// The first index >= i that holds a byte >= 0x80, or n.
std::size_t skip_ascii(const unsigned char* s, std::size_t i, std::size_t n);

// How many of the n bytes equal `value`.
std::size_t count_byte(const unsigned char* s, std::size_t n, unsigned char value);


// The first index >= i whose byte is one of `values` (count 1 to 8), or n.
std::size_t find_any_byte(const unsigned char* s, std::size_t i, std::size_t n,
                          const unsigned char* values, std::size_t count);

// The first index >= i at which the m-byte needle occurs (m >= 1), or n.
std::size_t find_bytes(const unsigned char* s, std::size_t i, std::size_t n, const unsigned char* needle,
                       std::size_t m);

// Number of line feeds.
inline std::size_t count_line_feeds(std::string_view text) {
    return count_byte(reinterpret_cast<const unsigned char*>(text.data()), text.size(), '\n');
}

} // namespace vantrel::notes
