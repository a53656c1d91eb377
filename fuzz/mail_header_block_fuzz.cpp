// A header block alone (as the full check fetches thousands) is read without GMime's message
// tree; with a body after it, GMime reads it. Both readings must give the same header fields,
// whatever the block holds.
#include "fuzz_check.hpp"
#include "parse/message.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantrel::mail;
    const std::string head(reinterpret_cast<const char*>(data), size);
    // As a server sends BODY[HEADER]: the fields, then the empty line that ends them.
    const ParsedMessage alone = parse_message(head + "\r\n\r\n");
    const ParsedMessage full = parse_message(head + "\r\n\r\nbody\r\n");
    FUZZ_CHECK(alone.subject == full.subject);
    FUZZ_CHECK(alone.from_name == full.from_name);
    FUZZ_CHECK(alone.from_addr == full.from_addr);
    FUZZ_CHECK(alone.to == full.to);
    FUZZ_CHECK(alone.cc == full.cc);
    FUZZ_CHECK(alone.reply_to == full.reply_to);
    FUZZ_CHECK(alone.message_id == full.message_id);
    FUZZ_CHECK(alone.refs == full.refs);
    FUZZ_CHECK(alone.date == full.date);
    return 0;
}
