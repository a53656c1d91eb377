// The stored account record: any text either reads as an account or is refused, and an account
// that reads writes back to a text that reads as the same account.
#include "account/account.hpp"
#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantrel::mail;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto account = account_from_json(text);
    if (!account) return 0;
    const auto again = account_from_json(account_to_json(*account));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *account);
    return 0;
}
