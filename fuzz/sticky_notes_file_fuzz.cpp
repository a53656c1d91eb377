// The sticky notes file: any bytes either read or are refused with a message, and notes that
// read are written to a text that reads as the same notes: read(write(x)) = x.
#include "fuzz_check.hpp"
#include "notes_file.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantrel::sticky;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto file = parse_notes_file(bytes);
    if (!file) {
        FUZZ_CHECK(!file.error().empty());
        return 0;
    }
    const auto again = parse_notes_file(notes_file_text(file->notes));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->notes == file->notes);
    return 0;
}
