/*
 * Finds where lines begin by scanning for line feeds, keeps one offset per stride of lines, and
 * recovers the starts in between by searching forward from the kept one. A Builder carries the
 * feed count and the total offset from piece to piece, and finish moves its samples into the
 * index, so a builder serves for one index. The index holds no text, so lookups must be given the
 * same text that was indexed.
 */
#include "doc/line_index.hpp"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vantrel::notes {
namespace {

#if defined(__x86_64__)
// The processor is asked once and the answer kept. count_blocks is compiled for these instructions
// and may only run when this is true.
bool has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return has;
}

// Counts the line feeds of whole 32-byte blocks; a block that completes a stride of lines is
// handed to `each` feed by feed. Returns the bytes looked at.
template <typename Each>
__attribute__((target("avx2,popcnt"))) std::size_t count_blocks(const unsigned char* data, std::size_t size,
                                                                std::size_t& feeds, Each each) {
    const __m256i line_feed = _mm256_set1_epi8('\n');
    std::size_t at = 0;
    for (; at + 32 <= size; at += 32) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
        auto bits = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, line_feed)));
        const auto count = static_cast<std::size_t>(__builtin_popcount(bits));
        // With 60 feeds seen, a block holding 3 makes 63 and is only counted. One holding 4
        // reaches 64, so the exact position matters and `each` gets every feed. That path must not
        // add `count`, because `feeds` is the builder's own counter, which line_feed_at raises.
        if (feeds % LineIndex::stride + count < LineIndex::stride) {
            feeds += count;
            continue;
        }
        // Clearing the lowest set bit each time visits the feeds in ascending order, so the 64th
        // is the one sampled.
        for (; bits != 0; bits &= bits - 1) each(at + static_cast<std::size_t>(__builtin_ctz(bits)));
    }
    return at;
}
#endif

} // namespace

void LineIndex::Builder::line_feed_at(std::size_t offset) {
    ++feeds_;
    if (feeds_ % stride == 0) samples_.push_back(offset + 1);
}

void LineIndex::Builder::feed(const unsigned char* data, std::size_t size) {
    if (size == 0) return;
    std::size_t at = 0;
#if defined(__x86_64__)
    if (has_avx2()) {
        at = count_blocks(data, size, feeds_, [&](std::size_t i) { line_feed_at(offset_ + i); });
    }
#endif
    // Handles the last bytes short of a full block, or the whole piece where no block scan ran.
    while (at < size) {
        const void* hit = std::memchr(data + at, '\n', size - at);
        if (hit == nullptr) break;
        const auto i = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - data);
        line_feed_at(offset_ + i);
        at = i + 1;
    }
    offset_ += size;
    ends_with_feed_ = data[size - 1] == '\n';
}

LineIndex LineIndex::Builder::finish() {
    LineIndex index;
    // A final line feed starts no further line.
    if (ends_with_feed_ && samples_.size() > 1 && samples_.back() >= offset_) samples_.pop_back();
    // "a\nb" and "a\nb\n" both give 2 lines, and empty text gives 1.
    index.lines_ = 1 + feeds_ - (ends_with_feed_ ? 1 : 0);
    samples_.shrink_to_fit();
    index.samples_ = std::move(samples_);
    return index;
}

LineIndex LineIndex::build(std::string_view text) {
    Builder builder;
    builder.feed(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return builder.finish();
}

std::size_t LineIndex::start(std::string_view text, std::size_t i) const {
    if (i >= lines_) return text.size();
    std::size_t at = samples_[i / stride];
    for (std::size_t k = i % stride; k > 0 && at < text.size(); --k) {
        const void* hit = std::memchr(text.data() + at, '\n', text.size() - at);
        if (hit == nullptr) return text.size();
        at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) + 1;
    }
    return std::min(at, text.size());
}

std::pair<std::size_t, std::size_t> LineIndex::line(std::string_view text, std::size_t i) const {
    const std::size_t begin = start(text, i);
    const void* hit = begin < text.size() ? std::memchr(text.data() + begin, '\n', text.size() - begin) : nullptr;
    const std::size_t end = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
    return {begin, end};
}

std::vector<std::size_t> LineIndex::starts(std::string_view text) const {
    std::vector<std::size_t> all;
    all.reserve(lines_);
    for (std::size_t i = 0; i < lines_; ++i) all.push_back(start(text, i));
    return all;
}

} // namespace vantrel::notes
