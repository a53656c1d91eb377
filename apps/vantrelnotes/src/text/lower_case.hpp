#pragma once
// Full Unicode lower-case mappings of single characters (no context or language rules).
#include <array>
#include <cstdint>
#include <span>

namespace vantrel::notes {

struct LowerMapping {
    std::array<char32_t, 3> chars{};
    std::uint8_t size = 0;

    std::span<const char32_t> view() const& { return {chars.data(), size}; }
    // A view of a temporary would outlive it (a range-for over lower_mapping(c).view() does).
    std::span<const char32_t> view() const&& = delete;
};

inline char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// The full lower-case mapping of `c` (one to three characters; `c` itself when it has none).
LowerMapping lower_mapping(char32_t c);

// Every character whose full lower-case mapping starts with `first`.
std::span<const char32_t> lower_sources(char32_t first);

} // namespace vantrel::notes
