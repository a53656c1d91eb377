// The notes editor's decoder of file bytes: any bytes decode; decoding what encoding the text
// gives reads the same text in the same encoding and line ends; and where the file was already
// in the form a save writes (8-bit text with one style of line end), saving gives its bytes back.
#include "doc/text_encoding.hpp"
#include "fuzz_check.hpp"
#include "vantrel/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace vantrel::notes;

std::string encoded(const DecodedText& d) {
    auto bytes = encode_text(d.encoding, d.crlf ? expand_line_ends(d.text) : d.text);
    FUZZ_CHECK(bytes.has_value()); // the decoded text always fits its own encoding
    return *bytes;
}

// Every line feed of the bytes ends a CR LF pair (crlf), or none does (LF).
bool one_line_end_style(std::string_view bytes, bool crlf) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n') continue;
        const bool after_cr = i > 0 && bytes[i - 1] == '\r';
        if (after_cr != crlf) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const DecodedText d = decode_file_bytes(bytes, true);
    FUZZ_CHECK(vantrel::utf8::is_valid(d.text));
    if (!d.lossless) {
        FUZZ_CHECK(d.original.has_value() && *d.original == bytes);
        return 0;
    }
    const std::string saved = encoded(d);
    const bool eight_bit = d.encoding == TextEncoding::Utf8 || d.encoding == TextEncoding::Utf8Bom ||
                           d.encoding == TextEncoding::Ansi;
    // Zero bytes are what the detection takes for UTF-16 without a byte-order mark: an 8-bit
    // text that holds NUL characters may read as UTF-16 once saving changed its length, so it
    // is not held to reading back the same.
    if (!eight_bit || d.text.find('\0') == std::string::npos) {
        const DecodedText again = decode_file_bytes(saved, false);
        FUZZ_CHECK(again.text == d.text);
        FUZZ_CHECK(again.encoding == d.encoding);
        FUZZ_CHECK(again.crlf == d.crlf);
    }
    if (eight_bit && one_line_end_style(bytes, d.crlf)) FUZZ_CHECK(saved == bytes);
    return 0;
}
