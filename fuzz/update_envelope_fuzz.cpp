// The update service's answers: the signed envelope, the release description it carries and the
// error body, read from any bytes; Base64 that decodes encodes back to the same text.
#include "fuzz_check.hpp"
#include "vantrel/update_client/envelope.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

std::string_view trimmed(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantrel::update;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto envelope = parse_envelope(text)) {
        // What the client does next with an answer: the manifest inside is read too.
        (void)parse_manifest(envelope->manifest);
        if (const auto signature = decode_base64(envelope->signature)) {
            const std::string bytes(signature->begin(), signature->end());
            FUZZ_CHECK(encode_base64(bytes) == trimmed(envelope->signature));
        }
    }
    if (const auto manifest = parse_manifest(text)) {
        (void)offers_update(*manifest, "0.2.2", "windows-x64");
    }
    (void)parse_error_body(text);
    if (const auto decoded = decode_base64(text)) {
        const std::string bytes(decoded->begin(), decoded->end());
        FUZZ_CHECK(encode_base64(bytes) == trimmed(text));
    }
    return 0;
}
