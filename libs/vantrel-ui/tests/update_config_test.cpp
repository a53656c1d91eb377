/*
 * Checks that the update settings come from the brand's product data and how the release channel
 * is picked. The channel test builds a throwaway settings folder holding one update.json, points
 * XDG_CONFIG_HOME at it, and changes only the environment variable from case to case.
 */
#include <gtest/gtest.h>
#include "vantrel/test/scoped_env.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "vantrel/brand.hpp"
#include "vantrel/update/config.hpp"

namespace fs = std::filesystem;
using namespace vantrel::update;

namespace {

TEST(UpdateConfig, BuiltFromTheBrandWithTheBuiltInTrust) {
    const auto config = update_config();
    const auto& product = vantrel::brand().product;
    EXPECT_EQ(config.base_url, product.license_server);
    EXPECT_EQ(config.product_id, product.id);
    EXPECT_EQ(config.website, product.website);
    EXPECT_EQ(config.current_version, "0.2.2");
    EXPECT_TRUE(decode_verifying_key(config.verifying_key));
    EXPECT_TRUE(config.ca_pem.starts_with("-----BEGIN CERTIFICATE-----\n"));
    EXPECT_TRUE(config.ca_pem.ends_with("-----END CERTIFICATE-----\n"));
}

// The channel comes from VANTREL_UPDATE_CHANNEL when it is set and valid UTF-8, else from the file.
TEST(UpdateChannel, EnvironmentThenSettingsFile) {
    std::string pattern = (fs::temp_directory_path() / "vantrel-channel-XXXXXX").string();
    // mkdtemp replaces the X's in place, so from here on `pattern` holds the real folder name.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = fs::path(pattern) / vantrel::brand().product.id;
    fs::create_directories(folder);
    std::ofstream(folder / "update.json") << R"({"auto": true, "channel": "nightly"})";
    const vantrel::test::ScopedEnv config_home("XDG_CONFIG_HOME", pattern);

    struct Case { const char* name; const char* env; std::optional<std::string> channel; };
    // The file says nightly throughout, so nightly in a result means the file was consulted.
    // "Beta" gives no channel at all: a value that is set but not accepted still wins over the
    // file.
    const Case cases[] = {
        {"unset", nullptr, "nightly"},
        {"beta", "beta", "beta"},
        {"invalid name hides the file", "Beta", std::nullopt},
        {"empty hides the file", "", std::nullopt},
        {"not UTF-8 counts as unset", "\xff\xfe", "nightly"},
    };
    for (const auto& c : cases) {
        const vantrel::test::ScopedEnv channel("VANTREL_UPDATE_CHANNEL", c.env);
        EXPECT_EQ(update_channel(), c.channel) << c.name;
    }
    fs::remove_all(pattern);
}

} // namespace
