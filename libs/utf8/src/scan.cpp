/*
 * Checks bytes for valid UTF-8, notes carriage returns and gathers line starts, either in 32-byte
 * AVX2 blocks or byte by byte. On the vector path feed() scans whole blocks and keeps the
 * remainder, then finish() pads that remainder with zeros, scans it and sets the results. On the
 * plain path feed() does nothing and finish() reads all the bytes itself. Block state lives in the
 * byte arrays of Scan and is loaded into registers for each call, so a sequence or a block may
 * span two pieces. The pieces must arrive in order, and the results hold only after finish().
 */
#include "vantrel/utf8_scan.hpp"

#include <algorithm>
#include <cstring>

#include "vantrel/utf8.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#define VANTREL_HAVE_AVX2_PATH 1
#endif

namespace vantrel::utf8 {
namespace {

#if defined(VANTREL_HAVE_AVX2_PATH)

// The UTF-8 check of Keiser and Lemire: three nibble lookups classify each pair of adjacent
// bytes, and two shifted compares find the bytes that must continue a 3- or 4-byte sequence.
constexpr unsigned char too_short = 1 << 0;
constexpr unsigned char too_long = 1 << 1;
constexpr unsigned char overlong_3 = 1 << 2;
constexpr unsigned char too_large = 1 << 3;
constexpr unsigned char surrogate = 1 << 4;
constexpr unsigned char overlong_2 = 1 << 5;
constexpr unsigned char too_large_1000 = 1 << 6;
// Shares its bit with too_large_1000. Both need a second byte of 80 to 8F, and the lead's low
// nibble tells them apart: 0 for F0, 5 and up for leads past F4.
constexpr unsigned char overlong_4 = 1 << 6;
// Not an error by itself: bit 7 is also what must_continue uses, so check_block can cancel one
// against the other.
constexpr unsigned char two_conts = 1 << 7;
// These three depend on the first byte's high nibble alone, so each entry of the low-nibble table
// carries them; otherwise the AND would lose them.
constexpr unsigned char carry = too_short | too_long | two_conts;

#define V(x) static_cast<char>(x)

// Register form of the four arrays in Scan. error and carriage only gain bits, while previous and
// incomplete describe the latest block.
struct State {
    __m256i previous;
    __m256i error;
    __m256i incomplete;
    __m256i carriage;
};

// A 16-entry table in both halves, as the byte shuffle looks up each half on its own.
__attribute__((target("avx2"))) inline __m256i table16(char t0, char t1, char t2, char t3, char t4,
                                                       char t5, char t6, char t7, char t8, char t9,
                                                       char t10, char t11, char t12, char t13, char t14,
                                                       char t15) {
    return _mm256_broadcastsi128_si256(
        _mm_setr_epi8(t0, t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15));
}

// Each index must be 0 to 15, because the shuffle gives zero for an index byte with its top bit
// set.
__attribute__((target("avx2"))) inline __m256i lookup(__m256i table, __m256i nibbles) {
    return _mm256_shuffle_epi8(table, nibbles);
}

// The shift works on 16-bit lanes and pulls in bits of the neighbouring byte, which the mask
// removes: bytes 41 C3 shift to 34 0C and end as 04 0C.
__attribute__((target("avx2"))) inline __m256i high_nibbles(__m256i v) {
    return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

// Gives, at each position, the byte N places earlier in the stream. The align instruction works on
// each 16-byte half separately, so the permute first pairs the upper half of previous with the
// lower half of input. With N = 1, position 0 gets previous[31] and position 16 gets input[15].
template <int N>
__attribute__((target("avx2"))) inline __m256i previous_bytes(__m256i input, __m256i previous) {
    return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previous, input, 0x21), 16 - N);
}

// Returns a nonzero byte wherever the sequence rules are broken, judging each byte with up to
// three before it. An error bit survives only if all three tables set it. For ED A0, a surrogate,
// the lead's two tables share too_short and surrogate, and A0 keeps just surrogate; for C3 A9
// nothing is left.
__attribute__((target("avx2"))) inline __m256i check_block(__m256i input, __m256i previous) {
    const __m256i prev1 = previous_bytes<1>(input, previous);
    // By the first byte's high nibble: ASCII, continuation, 2-, 3- and 4-byte leads.
    constexpr char ascii = V(too_long);
    constexpr char cont = V(two_conts);
    const __m256i byte_1_high =
        lookup(table16(ascii, ascii, ascii, ascii, ascii, ascii, ascii, ascii, cont, cont, cont, cont,
                       V(too_short | overlong_2), V(too_short), V(too_short | overlong_3 | surrogate),
                       V(too_short | too_large | too_large_1000 | overlong_4)),
               high_nibbles(prev1));
    // By the first byte's low nibble.
    constexpr char large = V(carry | too_large | too_large_1000);
    // This table cannot see the high nibble, so an entry covers every lead with that low nibble:
    // entry 0 serves C0, E0 and F0. For 'A' (41) it offers overlong_2, which the high-nibble table
    // then removes.
    const __m256i byte_1_low =
        lookup(table16(V(carry | overlong_3 | overlong_2 | overlong_4), V(carry | overlong_2), V(carry),
                       V(carry), V(carry | too_large), large, large, large, large, large, large, large,
                       large, V(carry | too_large | too_large_1000 | surrogate), large, large),
               _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)));
    // By the second byte's high nibble.
    constexpr char short_ = V(too_short);
    // Continuation bytes split at 90 and A0, where the limits for E0, ED, F0 and F4 fall. F4 8F
    // passes because too_large is absent here, while F4 90 meets it in cont_1001.
    constexpr char cont_1000 =
        V(too_long | overlong_2 | two_conts | overlong_3 | too_large_1000 | overlong_4);
    constexpr char cont_1001 = V(too_long | overlong_2 | two_conts | overlong_3 | too_large);
    constexpr char cont_101 = V(too_long | overlong_2 | two_conts | surrogate | too_large);
    const __m256i byte_2_high =
        lookup(table16(short_, short_, short_, short_, short_, short_, short_, short_, cont_1000,
                       cont_1001, cont_101, cont_101, short_, short_, short_, short_),
               high_nibbles(input));
    const __m256i special = _mm256_and_si256(_mm256_and_si256(byte_1_high, byte_1_low), byte_2_high);

    const __m256i prev2 = previous_bytes<2>(input, previous);
    const __m256i prev3 = previous_bytes<3>(input, previous);
    // The saturating subtraction leaves bit 7 set exactly for bytes of E0 and above: E0 - 60 is
    // 80, DF - 60 is 7F. The next line does the same from F0 up.
    const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(V(0xE0 - 0x80)));
    const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(V(0xF0 - 0x80)));
    const __m256i must_continue =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(V(0x80)));
    // A continuation after a continuation is right only as a third or fourth byte, so the two
    // marks must agree. In E2 82 AC, AC has 80 on both sides and gives 0. With 'A' in its place
    // only must_continue is set, and with a stray extra continuation only two_conts is, so both
    // stay as errors.
    return _mm256_xor_si256(must_continue, special);
}

// Nonzero when the block ends inside a sequence. Only the last three bytes have limits that can be
// exceeded: E2 at index 30 lacks room for its two continuations and leaves 3, while at index 29 it
// fits and leaves 0.
__attribute__((target("avx2"))) inline __m256i incomplete_end(__m256i input) {
    const __m256i limits = _mm256_setr_epi8(
        V(255), V(255), V(255), V(255), V(255), V(255), V(255), V(255), V(255), V(255), V(255), V(255),
        V(255), V(255), V(255), V(255), V(255), V(255), V(255), V(255), V(255), V(255), V(255), V(255),
        V(255), V(255), V(255), V(255), V(255), V(0xF0 - 1), V(0xE0 - 1), V(0xC0 - 1));
    return _mm256_subs_epu8(input, limits);
}

#undef V

// Appends `base` plus the index of every set bit. Four offsets are written unconditionally,
// so the usual block with fewer than five line feeds takes no unpredictable branch.
__attribute__((target("avx2,bmi,popcnt"))) inline std::size_t*
write_bit_offsets(std::size_t* out, unsigned bits, std::size_t base) {
    // Slots past the count hold filler that the next call overwrites, since the returned pointer
    // skips only real entries. Bits 1001 with base 65 write 65, 68, 97, 97 and advance by two. The
    // caller must leave room for 32 entries.
    const auto count = static_cast<std::size_t>(__builtin_popcount(bits));
    for (int i = 0; i < 4; ++i) {
        out[i] = base + _tzcnt_u32(bits);
        bits = _blsr_u32(bits);
    }
    if (count > 4) {
        for (std::size_t i = 4; i < count; ++i) {
            out[i] = base + _tzcnt_u32(bits);
            bits = _blsr_u32(bits);
        }
    }
    return out + count;
}

// Scans `length` bytes (a multiple of 32) that start at byte `offset` of the whole.
__attribute__((target("avx2,bmi,popcnt"))) void scan_blocks(const unsigned char* data,
                                                            std::size_t length, std::size_t offset,
                                                            State& state,
                                                            std::vector<std::size_t>* line_starts) {
    const __m256i line_feed = _mm256_set1_epi8('\n');
    const __m256i carriage_return = _mm256_set1_epi8('\r');
    __m256i previous = state.previous;
    __m256i error = state.error;
    __m256i carriage = state.carriage;
    // Line starts gather here and go to the vector in runs.
    constexpr std::size_t batch = 1024;
    // The buffer is emptied once it reaches batch entries, so a block starts with at most 1023 and
    // adds at most 32, which stays within the 1056 slots.
    std::size_t found[batch + 32];
    std::size_t* next = found;
    for (std::size_t at = 0; at < length; at += 32) {
        const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
        carriage = _mm256_or_si256(carriage, _mm256_cmpeq_epi8(input, carriage_return));
        if (line_starts != nullptr) {
            const auto feeds =
                static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(input, line_feed)));
            // The extra 1 turns the position of a line feed into the start of the line after it.
            next = write_bit_offsets(next, feeds, offset + at + 1);
            if (next >= found + batch) {
                line_starts->insert(line_starts->end(), found, next);
                next = found;
            }
        }
        // No branch on plain ASCII blocks: in mixed text it would guess wrong too often.
        error = _mm256_or_si256(error, check_block(input, previous));
        previous = input;
    }
    if (line_starts != nullptr) line_starts->insert(line_starts->end(), found, next);
    state = {previous, error, incomplete_end(previous), carriage};
}

// These are aligned loads, so the arrays must sit on 32-byte boundaries, as the alignas in Scan
// ensures.
__attribute__((target("avx2"))) State load_state(const unsigned char* previous,
                                                 const unsigned char* error,
                                                 const unsigned char* incomplete,
                                                 const unsigned char* carriage) {
    return {_mm256_load_si256(reinterpret_cast<const __m256i*>(previous)),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(error)),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(incomplete)),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(carriage))};
}

__attribute__((target("avx2"))) void store_state(const State& s, unsigned char* previous,
                                                 unsigned char* error, unsigned char* incomplete,
                                                 unsigned char* carriage) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(previous), s.previous);
    _mm256_store_si256(reinterpret_cast<__m256i*>(error), s.error);
    _mm256_store_si256(reinterpret_cast<__m256i*>(incomplete), s.incomplete);
    _mm256_store_si256(reinterpret_cast<__m256i*>(carriage), s.carriage);
}

// All three features are required because scan_blocks is compiled for them and would fault on a
// processor lacking one. The answer is worked out once and kept.
bool cpu_has_vector_unit() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                            __builtin_cpu_supports("popcnt");
    return has;
}

#endif

bool any_set(const std::array<unsigned char, 32>& bytes) {
    unsigned char all = 0;
    for (unsigned char b : bytes) all |= b;
    return all != 0;
}

// The plain path for processors without the vector unit.
bool valid_utf8_plain(const unsigned char* s, std::size_t n) {
    const std::string_view text(reinterpret_cast<const char*>(s), n);
    for (std::size_t i = 0; i < n;) {
        // ASCII must be passed over first: length_at also returns 1 for it, and below a length of
        // 1 has to mean an ill-formed byte.
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = length_at(text, i);
        if (length == 1) return false;
        i += length;
    }
    return true;
}

} // namespace

Scan::Scan(bool collect_line_starts, std::size_t size_hint, bool use_vector_unit)
    : collect_(collect_line_starts), fast_(false) {
#if defined(VANTREL_HAVE_AVX2_PATH)
    fast_ = use_vector_unit && cpu_has_vector_unit();
#else
    (void)use_vector_unit;
#endif
    if (collect_) {
        // Only the part that is used is ever touched.
        line_starts_.reserve(size_hint / 32 + 1);
        // The first line starts at 0 even when there are no bytes.
        line_starts_.push_back(0);
    }
}

void Scan::feed(const unsigned char* data, std::size_t size) {
    if (!fast_) return;
#if defined(VANTREL_HAVE_AVX2_PATH)
    State s = load_state(previous_.data(), error_.data(), incomplete_.data(), carriage_.data());
    std::vector<std::size_t>* starts = collect_ ? &line_starts_ : nullptr;
    // Fills up the block left by the previous call before touching the rest. After pieces of 40
    // and 30 bytes, the second call adds 24 to the 8 kept, scans that block at offset 32 and keeps
    // 6.
    if (pending_size_ > 0) {
        const std::size_t take = std::min(size, pending_.size() - pending_size_);
        std::memcpy(pending_.data() + pending_size_, data, take);
        pending_size_ += take;
        data += take;
        size -= take;
        if (pending_size_ < pending_.size()) {
            store_state(s, previous_.data(), error_.data(), incomplete_.data(), carriage_.data());
            return;
        }
        scan_blocks(pending_.data(), 32, scanned_, s, starts);
        scanned_ += 32;
        pending_size_ = 0;
    }
    const std::size_t whole = size / 32 * 32;
    // The offset is the count of bytes already scanned, which makes line starts relative to the
    // whole data and not to this piece. With no whole block left, the call changes nothing.
    scan_blocks(data, whole, scanned_, s, starts);
    scanned_ += whole;
    std::memcpy(pending_.data(), data + whole, size - whole);
    pending_size_ = size - whole;
    store_state(s, previous_.data(), error_.data(), incomplete_.data(), carriage_.data());
#endif
}

// Both paths need the full size, as it decides whether the last line start lies at the end and is
// dropped: "a\n" keeps only 0, "a\nb" keeps 0 and 2.
void Scan::finish(const unsigned char* all, std::size_t size) {
    if (fast_) {
#if defined(VANTREL_HAVE_AVX2_PATH)
        // The last partial block, padded with zero bytes: a sequence cut off by the end of the
        // data then meets a byte that cannot continue it.
        std::memset(pending_.data() + pending_size_, 0, pending_.size() - pending_size_);
        State s = load_state(previous_.data(), error_.data(), incomplete_.data(), carriage_.data());
        // Runs even with nothing pending, so a lead byte that ended the last whole block still
        // meets a zero. The padding adds no line start or carriage return.
        scan_blocks(pending_.data(), 32, scanned_, s, collect_ ? &line_starts_ : nullptr);
        store_state(s, previous_.data(), error_.data(), incomplete_.data(), carriage_.data());
        valid_ = !any_set(error_) && !any_set(incomplete_);
        has_cr_ = any_set(carriage_);
#endif
    } else {
        valid_ = valid_utf8_plain(all, size);
        has_cr_ = std::memchr(all, '\r', size) != nullptr;
        if (collect_) {
            for (std::size_t i = 0; i < size; ++i) {
                if (all[i] == '\n') line_starts_.push_back(i + 1);
            }
        }
    }
    // A final line feed starts no further line.
    if (collect_ && line_starts_.size() > 1 && line_starts_.back() >= size) line_starts_.pop_back();
}

// Needs a fresh Scan, since errors, offsets and line starts add up over its life.
void Scan::scan_all(const unsigned char* data, std::size_t size) {
    feed(data, size);
    finish(data, size);
}

} // namespace vantrel::utf8
