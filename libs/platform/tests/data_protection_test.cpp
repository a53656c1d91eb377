/*
 * Tests sealing and unsealing of data with a key kept in a file. Each test works in a fresh
 * temporary folder, and the first protect call creates the key there. Besides the round trip, the
 * tests cover changed data, a wrong key, a key file with bad permissions or contents, and several
 * threads creating the key at once.
 */
#include "vantrel/data_protection.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Dir {
    fs::path path;
    Dir() {
        // mkdtemp writes the chosen name over the X characters, so it needs a string it may
        // change.
        std::string p = (fs::temp_directory_path() / "vantrel-dp-XXXXXX").string();
        if (!::mkdtemp(p.data())) std::abort();
        path = p;
    }
    ~Dir() {
        // The error_code form keeps a failed cleanup from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Returns 0 when stat fails, so a missing file doesn't match the expected modes.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(DataProtection, RoundTripAndPrivateKeyFile) {
    Dir dir;
    // The "keys" folder doesn't exist yet; protect has to create it with mode 0700, as checked at
    // the end.
    const vantrel::DataProtector p(dir.path / "keys" / "k");
    for (const std::string& plain : {std::string(), std::string("secret"), std::string(5000, '\0')}) {
        auto sealed = p.protect(plain);
        ASSERT_TRUE(sealed) << sealed.error();
        EXPECT_TRUE(vantrel::looks_protected(*sealed));
        // Searching for an empty string succeeds at position 0, so the check makes no sense for
        // that case.
        if (!plain.empty()) {
            EXPECT_EQ(sealed->find(plain), std::string::npos);
        }
        EXPECT_EQ(p.unprotect(*sealed), plain);
    }
    EXPECT_NE(*p.protect("same"), *p.protect("same")); // fresh nonce each time
    EXPECT_EQ(mode_of(dir.path / "keys"), 0700u);
    EXPECT_EQ(mode_of(dir.path / "keys" / "k"), 0600u);
}

TEST(DataProtection, RejectsForeignOrChangedData) {
    Dir dir;
    const vantrel::DataProtector p(dir.path / "k");
    const vantrel::DataProtector other(dir.path / "other");
    const std::string sealed = *p.protect("secret");
    struct Case { const char* name; std::string data; };
    std::string flipped = sealed;
    // Flips the lowest bit of the middle byte and keeps the length, so only the contents can give
    // the change away.
    flipped[flipped.size() / 2] ^= 1;
    const Case cases[] = {
        {"plain text", "secret"},
        {"truncated", sealed.substr(0, sealed.size() - 1)},
        {"changed byte", flipped},
        {"magic only", sealed.substr(0, 4)},
    };
    for (const auto& c : cases) EXPECT_FALSE(p.unprotect(c.data)) << c.name;
    (void)other.protect("x");
    // The protect call above gave other a key of its own, so this refusal comes from the wrong key
    // and not from a missing one.
    EXPECT_FALSE(other.unprotect(sealed));
}

TEST(DataProtection, KeyFileOpenToOthersOrDamagedIsRefused) {
    Dir dir;
    const auto key = dir.path / "k";
    const vantrel::DataProtector p(key);
    const std::string sealed = *p.protect("secret");
    // Mode 0640: a single read bit for the group is enough for the key to be refused.
    fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_FALSE(p.unprotect(sealed));
    EXPECT_FALSE(p.protect("again")); // never replaces a key it cannot use
    fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(p.unprotect(sealed), "secret");
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the next call. Truncating keeps the 0600 mode, which leaves the contents as the reason for
    // refusal.
    std::ofstream(key, std::ios::trunc) << "short";
    EXPECT_FALSE(p.unprotect(sealed));
}

// Each thread has its own protector and shares only the path, so agreement must come through the
// file. Each writes its own element and needs no lock. A failed protect leaves an empty string,
// which then shows as "(failed)".
TEST(DataProtection, ConcurrentFirstUseAgreesOnOneKey) {
    Dir dir;
    std::vector<std::string> sealed(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < sealed.size(); ++i)
        threads.emplace_back([&, i] { sealed[i] = vantrel::DataProtector(dir.path / "k").protect("x").value_or(""); });
    for (auto& t : threads) t.join();
    const vantrel::DataProtector p(dir.path / "k");
    for (const auto& s : sealed) EXPECT_EQ(p.unprotect(s).value_or("(failed)"), "x");
}

} // namespace
