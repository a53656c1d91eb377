/*
 * Searches and counts bytes in raw buffers for the text functions. With SSE2, each scan handles
 * whole 16-byte blocks first and leaves the tail to a plain loop; without SSE2 that loop does all
 * the work and gives the same result. Searches report "not found" as n, so callers compare the
 * result with the length.
 */
#include "text/byte_scan.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantrel::notes {

#if defined(__SSE2__)
namespace {

inline __m128i load16(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The sum of absolute differences against zero adds each half's eight bytes. A half reaches at
// most 8 * 255 = 2040, so the low 16 bits of each half, words 0 and 4, hold the full sum.
inline std::size_t sum_bytes(__m128i counts) {
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
}

} // namespace
#endif

std::size_t skip_ascii(const unsigned char* s, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
    while (i + 16 <= n) {
        // The mask collects each byte's top bit, which is set exactly for 0x80 and above. Its
        // lowest set bit is the first such byte: mask 0x0008 gives i + 3.
        const int mask = _mm_movemask_epi8(load16(s + i));
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        i += 16;
    }
#endif
    while (i < n && s[i] < 0x80) ++i;
    return i;
}

std::size_t count_byte(const unsigned char* s, std::size_t n, unsigned char value) {
    std::size_t total = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(value));
    while (i + 16 <= n) {
        // Byte counters overflow after 255 blocks: add them up before that.
        __m128i counts = _mm_setzero_si128();
        // For 5000 bytes the rounds take 255 and then 57 blocks, and the last 8 bytes go to the
        // plain loop.
        const std::size_t blocks = std::min<std::size_t>((n - i) / 16, 255);
        for (std::size_t b = 0; b < blocks; ++b, i += 16) {
            // An equal byte compares as 0xFF, which is -1, so subtracting it adds one to that
            // position's counter.
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(load16(s + i), wanted));
        }
        total += sum_bytes(counts);
    }
#endif
    for (; i < n; ++i) total += s[i] == value;
    return total;
}

std::size_t find_any_byte(const unsigned char* s, std::size_t i, std::size_t n,
                          const unsigned char* values, std::size_t count) {
    if (count == 1) {
        // Without this check n - i would wrap around to a huge length.
        if (i >= n) return n;
        const void* hit = std::memchr(s + i, values[0], n - i);
        return hit ? static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - s) : n;
    }
#if defined(__SSE2__)
    // Room for eight values: a larger count would write past the array, and a count of 0 would
    // read wanted[0] unset.
    __m128i wanted[8];
    for (std::size_t k = 0; k < count; ++k) wanted[k] = _mm_set1_epi8(static_cast<char>(values[k]));
    while (i + 16 <= n) {
        const __m128i block = load16(s + i);
        __m128i hits = _mm_cmpeq_epi8(block, wanted[0]);
        for (std::size_t k = 1; k < count; ++k)
            hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, wanted[k]));
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        i += 16;
    }
#endif
    for (; i < n; ++i) {
        for (std::size_t k = 0; k < count; ++k) {
            if (s[i] == values[k]) return i;
        }
    }
    return n;
}

std::size_t find_bytes(const unsigned char* s, std::size_t i, std::size_t n, const unsigned char* needle,
                       std::size_t m) {
    // Testing m > n first keeps n - m from wrapping around.
    if (m > n || i > n - m) return n;
    if (m == 1) return find_any_byte(s, i, n, needle, 1);
    const std::size_t last_start = n - m;
#if defined(__SSE2__)
    // Compare the needle's first and last byte at 16 starts at once; check the rest only where
    // both agree.
    const __m128i first = _mm_set1_epi8(static_cast<char>(needle[0]));
    const __m128i last = _mm_set1_epi8(static_cast<char>(needle[m - 1]));
    // The second load ends at i + m + 14, so this bound keeps it inside the n bytes. With n = 40
    // and m = 5, last_start is 35: i = 16 reads up to byte 35, and i = 32 is left to the plain
    // loop.
    while (i + 15 <= last_start) {
        const __m128i a = _mm_cmpeq_epi8(first, load16(s + i));
        const __m128i b = _mm_cmpeq_epi8(last, load16(s + i + m - 1));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(a, b)));
        while (mask != 0) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
            // The first and last bytes already agree, so only the m - 2 between them are compared;
            // m is at least 2 here because 1 was handled above.
            if (std::memcmp(s + at + 1, needle + 1, m - 2) == 0) return at;
            // Clears the lowest set bit, so candidates are tried from left to right and the first
            // hit is the earliest.
            mask &= mask - 1;
        }
        i += 16;
    }
#endif
    for (; i <= last_start; ++i) {
        if (s[i] == needle[0] && std::memcmp(s + i + 1, needle + 1, m - 1) == 0) return i;
    }
    return n;
}

} // namespace vantrel::notes
