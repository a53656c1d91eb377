/*
 * Tests credential storage in memory and the Secret Service backend with no bus to reach. The
 * results have two layers: a failed call holds an error, while a missing entry is a success
 * holding an empty optional.
 */
#include "vantrel/credentials.hpp"

#include <gtest/gtest.h>
#include "vantrel/test/scoped_env.hpp"

namespace {

TEST(Credentials, MemoryBackendAndTheSecretLimit) {
    vantrel::MemoryCredentialBackend b;
    const std::string at_limit(vantrel::credential_secret_limit, 'x');
    // The emoji is one character but four bytes in UTF-8 and two units in UTF-16. A limit counted
    // in characters would let this secret through.
    const std::string emoji_past_limit = std::string(vantrel::credential_secret_limit - 1, 'x') + "\U0001F600";
    struct Case { std::string secret; bool stored; };
    const Case cases[] = {{"pw", true}, {at_limit, true}, {at_limit + "x", false}, {emoji_past_limit, false},
                          {"\xFF", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(b.write({"t", "u", c.secret, ""}).has_value(), c.stored) << c.secret.size();
        if (c.stored) {
            // value_or turns an error into an empty optional, so a failed read shows up as a
            // mismatch here.
            EXPECT_EQ(b.read("t").value_or(std::nullopt), c.secret);
        }
    }
    EXPECT_EQ(b.read("missing").value(), std::nullopt);
    EXPECT_TRUE(b.remove("t"));
    // Removing an entry that is already gone still succeeds.
    EXPECT_TRUE(b.remove("t"));
    b.available = false;
    EXPECT_FALSE(b.read("t"));
    EXPECT_FALSE(b.write({"t", "u", "pw", ""}));
}

TEST(Credentials, SecretServiceWithoutABusFailsQuickly) {
    // A bus address that cannot exist: every call must fail, not hang or crash.
    const vantrel::test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vantrel-no-bus");
    auto b = vantrel::secret_service_backend();
    EXPECT_FALSE(b->read("t"));
    EXPECT_FALSE(b->write({"t", "u", "pw", ""}));
}

} // namespace
