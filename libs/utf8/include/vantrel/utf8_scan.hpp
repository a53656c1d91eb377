#pragma once
// One pass over a file's bytes while they are read: checks that they are UTF-8, notes whether a
// carriage return occurs and, when asked, where lines start. The bytes are looked at while they
// are still in the cache from being read. With AVX2 it checks 32 bytes at a time, several times
// faster than decoding one character after another.
#include <array>
#include <cstddef>
#include <vector>

namespace vantrel::utf8 {

class Scan {
public:
    // `size_hint`: the expected number of bytes, to make room for the line starts at once.
    // `use_vector_unit` false takes the plain path that processors without AVX2 take.
    explicit Scan(bool collect_line_starts, std::size_t size_hint = 0, bool use_vector_unit = true);

    // Scans the next piece of the bytes.
    void feed(const unsigned char* data, std::size_t size);
    // Ends the bytes; call once, after the last piece, with all the bytes that were fed
    // (a processor without the vector unit looks at them only here).
    void finish(const unsigned char* all, std::size_t size);
    // The same for bytes that are all in memory.
    void scan_all(const unsigned char* data, std::size_t size);

    bool valid_utf8() const { return valid_; }
    bool has_carriage_return() const { return has_cr_; }
    // 0, then the offset after every line feed that is not the last byte.
    std::vector<std::size_t> take_line_starts() { return std::move(line_starts_); }

private:
    bool collect_;
    bool fast_;
    bool valid_ = true;
    bool has_cr_ = false;
    std::size_t scanned_ = 0; // bytes looked at in whole blocks
    std::size_t pending_size_ = 0;
    alignas(32) std::array<unsigned char, 32> pending_{}; // a block not yet whole
    // Carried between blocks: the previous block, and the error bits found so far.
    alignas(32) std::array<unsigned char, 32> previous_{};
    alignas(32) std::array<unsigned char, 32> error_{};
    alignas(32) std::array<unsigned char, 32> incomplete_{};
    alignas(32) std::array<unsigned char, 32> carriage_{};
    std::vector<std::size_t> line_starts_;
};

} // namespace vantrel::utf8
