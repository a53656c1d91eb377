// Base64 of the signed envelope and the built-in key: the standard alphabet with padding, white
// space only around it, nothing lax.
#include "vantrel/update_client/envelope.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using vantrel::update::decode_base64;
using vantrel::update::encode_base64;

TEST(Base64, StrictDecodingAndItsRoundTrip) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> bytes; // none: refused
    };
    const Case cases[] = {
        {"plain", "aGVsbG8=", "hello"},
        {"no padding needed", "aGVsbG8h", "hello!"},
        {"white space around", " \t aGVsbG8=\r\n", "hello"},
        {"empty", "", ""},
        {"missing padding", "aGVsbG8", std::nullopt},
        {"white space inside", "aGVs bG8=", std::nullopt},
        {"url alphabet", "-_-_", std::nullopt},
        // The crypto library's decoder reads bytes of 0x80 and above as alphabet characters.
        {"byte 0xC0", "\xC0GVsbG8=", std::nullopt},
        {"byte 0x80", "aGVs\x80G8=", std::nullopt},
        {"nul", std::string("aGVs\0G8=", 8), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto decoded = decode_base64(c.text);
        if (!c.bytes) {
            EXPECT_FALSE(decoded) << c.name;
            continue;
        }
        ASSERT_TRUE(decoded) << c.name << ": " << decoded.error();
        const std::string bytes(decoded->begin(), decoded->end());
        EXPECT_EQ(bytes, *c.bytes) << c.name;
        EXPECT_EQ(decode_base64(encode_base64(bytes)).value(), *decoded) << c.name;
    }
}

} // namespace
