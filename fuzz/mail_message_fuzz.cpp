// Message parsing of whatever a server sends: never fails, and every text it gives the window
// and the store is well-formed UTF-8.
#include "fuzz_check.hpp"
#include "parse/message.hpp"
#include "vantrel/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantrel::mail;
    namespace utf8 = vantrel::utf8;
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const ParsedMessage m = parse_message(raw);
    for (const std::string* text : {&m.subject, &m.from_name, &m.from_addr, &m.text, &m.snippet, &m.message_id, &m.refs})
        FUZZ_CHECK(utf8::is_valid(*text));
    for (const auto* list : {&m.to, &m.cc, &m.reply_to}) {
        for (const auto& address : *list) {
            FUZZ_CHECK(utf8::is_valid(address.first));
            FUZZ_CHECK(utf8::is_valid(address.second));
        }
    }
    if (m.html) FUZZ_CHECK(utf8::is_valid(*m.html));
    for (std::uint64_t i = 0; i < m.attachments.size(); ++i) {
        FUZZ_CHECK(utf8::is_valid(m.attachments[i].name));
        (void)attachment_bytes(raw, i);
    }
    return 0;
}
