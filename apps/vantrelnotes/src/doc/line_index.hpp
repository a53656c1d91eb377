#pragma once
// The line index of a large-file document: where each line starts. It keeps the start of every
// 64th line only (about 2 MiB for a 1 GiB file, where one offset a line took an eighth of the
// file's size); a line's start is found from the kept one before it with at most 63 line-feed
// searches, which is nothing next to drawing the row.
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::notes {

class LineIndex {
public:
    static constexpr std::size_t stride = 64;

    // Collects the index while the bytes arrive, piece after piece in order.
    class Builder {
    public:
        void feed(const unsigned char* data, std::size_t size);
        LineIndex finish();

    private:
        void line_feed_at(std::size_t offset);
        std::vector<std::size_t> samples_{0};
        std::size_t feeds_ = 0;  // line feeds seen
        std::size_t offset_ = 0; // bytes fed
        bool ends_with_feed_ = false;
    };

    // The index of a text that is all in memory.
    static LineIndex build(std::string_view text);

    // Lines: 0, then one after every line feed that is not the text's last byte.
    std::size_t size() const { return lines_; }
    // The byte offset where line `i` (< size()) of the indexed text starts.
    std::size_t start(std::string_view text, std::size_t i) const;
    // Line `i` from its start up to, not including, the line feed that ends it.
    std::pair<std::size_t, std::size_t> line(std::string_view text, std::size_t i) const;
    // Every line's start, in order.
    std::vector<std::size_t> starts(std::string_view text) const;
    std::size_t memory_bytes() const { return samples_.capacity() * sizeof(std::size_t); }

private:
    std::vector<std::size_t> samples_{0}; // start of lines 0, stride, 2 stride, ...
    std::size_t lines_ = 1;
};

} // namespace vantrel::notes
