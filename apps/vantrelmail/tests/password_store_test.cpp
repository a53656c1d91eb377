// The password store over a fake credential store and real fallback files.
#include "passwords/password_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"

using namespace vantrel::mail;
using vantrel::MemoryCredentialBackend;
using vantrel::test::TempDir;

namespace {

// Each value becomes a setup of the fake credential store: Refusing sets refuse_writes,
// Unavailable clears available, and NotUsed leaves the fake working but tells the password store
// not to use it.
enum class Backend { Working, Refusing, Unavailable, NotUsed };
enum class OldFile { None, Plain, Protected };

std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The mask drops the file type bits and keeps the permission bits. A path that can't be read by
// stat gives 0, which matches neither 0600 nor 0700, so a missing file shows up as a failed
// comparison.
unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Wherever the password ends up, it must read back unchanged and exist in one place only: either
// as a credential entry or as a fallback file, with nothing left over from an older save.
TEST(PasswordStore, SetAndGetByBackendStateAndOldFile) {
    // Spaces at both ends and a non-ASCII letter make the comparison fail if the store trims the
    // password or damages its encoding.
    const std::string normal = "  pass word \u00E9 ";
    const std::string too_long(1281, 'x'); // one UTF-16 unit past the credential limit
    // The password is a pointer to one of the two strings above, which outlive the table.
    // in_backend tells where the password has to be after set; the other place must then be empty.
    struct Case { Backend backend; const std::string* password; OldFile old; bool in_backend; };
    const Case cases[] = {
        {Backend::Working, &normal, OldFile::None, true},
        {Backend::Working, &normal, OldFile::Plain, true},
        {Backend::Working, &normal, OldFile::Protected, true},
        {Backend::Working, &too_long, OldFile::None, false},
        {Backend::Working, &too_long, OldFile::Plain, false},
        {Backend::Refusing, &normal, OldFile::None, false},
        {Backend::Refusing, &normal, OldFile::Plain, false},
        {Backend::Unavailable, &normal, OldFile::None, false},
        {Backend::Unavailable, &normal, OldFile::Protected, false},
        {Backend::NotUsed, &normal, OldFile::None, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << n++);
        TempDir dir;
        auto backend = std::make_shared<MemoryCredentialBackend>();
        backend->available = c.backend != Backend::Unavailable;
        backend->refuse_writes = c.backend == Backend::Refusing;
        // The fake is handed over even for NotUsed, so the entry check below shows that the flag
        // alone keeps the store away from it.
        PasswordStore store(dir / "mail", c.backend != Backend::NotUsed, backend);
        const std::string id = "acct-17";
        const auto file = *store.fallback_path(id);
        if (c.old == OldFile::Plain) {
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file) << "old plain";
        } else if (c.old == OldFile::Protected) {
            // A second store on the same folder, with the credential store switched off, is how a
            // protected file from an earlier save gets there.
            PasswordStore files_only(dir / "mail", false, nullptr);
            ASSERT_TRUE(files_only.set(id, "old protected"));
        }
        // A refusing or unavailable credential store is no failure for the caller: set still
        // succeeds, through the file.
        ASSERT_TRUE(store.set(id, *c.password));
        EXPECT_EQ(store.get(id), std::optional<std::string>(*c.password));
        const auto entry = backend->entry("acct-17.VantrelMail");
        EXPECT_EQ(entry.has_value(), c.in_backend);
        if (entry) {
            EXPECT_EQ(entry->user, id);
            EXPECT_EQ(entry->secret, *c.password);
        }
        // With a working backend and an old file, set has to delete that file as well; otherwise
        // an outdated password would stay on disk.
        EXPECT_EQ(std::filesystem::exists(file), !c.in_backend);
        if (!c.in_backend) {
            const std::string content = read_all(file);
            // Eight bytes are enough to spot clear text: for the normal password they are two
            // spaces followed by "pass w".
            EXPECT_EQ(content.find(c.password->substr(0, 8)), std::string::npos) << "password stored in the clear";
            EXPECT_EQ(mode_of(file), 0600u);
            EXPECT_EQ(mode_of(file.parent_path()), 0700u);
            // Files only: the protected file reads back without the credential store.
            EXPECT_EQ(PasswordStore(dir / "mail", false, nullptr).get(id), std::optional<std::string>(*c.password));
        }
    }
}

// The first set puts "old" into the credential store, the second falls back to a file. The entry
// has to go then, or two different passwords would exist for one account.
TEST(PasswordStore, APasswordTooLongForTheEntryReplacesAnOlderEntry) {
    TempDir dir;
    auto backend = std::make_shared<MemoryCredentialBackend>();
    PasswordStore store(dir / "mail", true, backend);
    ASSERT_TRUE(store.set("a", "old"));
    const std::string long_password(1281, 'n');
    ASSERT_TRUE(store.set("a", long_password));
    EXPECT_EQ(store.get("a"), long_password);
    EXPECT_FALSE(backend->entry("a.VantrelMail"));
}

// An old plain file is returned byte for byte, including the final line break. Bytes FF and FE
// can't occur in UTF-8, and that content counts as no password, as does an empty file.
TEST(PasswordStore, ReadsOldPlainFileAndRejectsDamagedOnes) {
    TempDir dir;
    PasswordStore store(dir / "mail", false, nullptr);
    const auto file = *store.fallback_path("a");
    // An ofstream doesn't create missing folders; without this step the writes below would fail
    // silently.
    std::filesystem::create_directories(file.parent_path());
    struct Case { std::string content; std::optional<std::string> expected; };
    const Case cases[] = {
        {" plain with spaces \n", " plain with spaces \n"},
        {"\xFF\xFE not text", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // The temporary stream is closed at the end of the statement, so the content is on disk
        // before get reads it.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
        EXPECT_EQ(store.get("a"), c.expected) << c.content;
    }
    ASSERT_TRUE(store.set("a", "secret"));
    std::string sealed = read_all(file);
    // Flipping the lowest bit keeps the length the same. The changed file must give no password at
    // all, neither garbled text nor its raw content taken for an old plain password.
    sealed.back() = static_cast<char>(sealed.back() ^ 1); // tampered
    std::ofstream(file, std::ios::binary | std::ios::trunc) << sealed;
    EXPECT_EQ(store.get("a"), std::nullopt);
}

TEST(PasswordStore, MissingPasswordsAndDeletion) {
    TempDir dir;
    auto backend = std::make_shared<MemoryCredentialBackend>();
    PasswordStore store(dir / "mail", true, backend);
    EXPECT_EQ(store.get("nobody"), std::nullopt);
    store.remove("nobody");
    ASSERT_TRUE(store.set("a", "one"));
    // Refusing starts only after "a" is stored, so "a" sits in the credential store and "b" in a
    // file. The removals then have to clear both places, and deleting an entry must work while
    // writes are refused.
    backend->refuse_writes = true;
    ASSERT_TRUE(store.set("b", "two"));
    store.remove("a");
    store.remove("b");
    EXPECT_EQ(store.get("a"), std::nullopt);
    EXPECT_EQ(store.get("b"), std::nullopt);
    EXPECT_EQ(backend->size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(*store.fallback_path("b")));
}

TEST(PasswordStore, AccountIdsNameFilesOnlyWhenSafe) {
    TempDir dir;
    PasswordStore store(dir / "mail", false, nullptr);
    EXPECT_EQ(store.fallback_path("acct-1"), dir / "mail" / "secrets" / "acct-1.key");
    // These ids could leave the folder, hide the file or hold characters outside the accepted set.
    // set and get must turn them down too, not just fallback_path.
    for (const char* id : {"", ".hidden", "..", "../../x", "a/b", "a\\b", "a b", "a\nb", "caf\u00E9"}) {
        EXPECT_FALSE(store.fallback_path(id)) << id;
        EXPECT_FALSE(store.set(id, "pw")) << id;
        EXPECT_EQ(store.get(id), std::nullopt) << id;
    }
    // A dot is accepted inside or at the end of an id; only a leading one is refused, as ".hidden"
    // above shows.
    for (const char* id : {"acct-1", "A.b_c-9", "x."}) EXPECT_TRUE(store.fallback_path(id)) << id;
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

TEST(PasswordStore, FallbackFolderThatCannotBeMadeIsReported) {
    TempDir dir;
    // A regular file already has the folder's name, so creating the folder fails whatever rights
    // the user running the test has.
    std::ofstream(dir / "mail") << "a file where the folder should be";
    PasswordStore store(dir / "mail", false, nullptr);
    auto r = store.set("a", "pw");
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
}

} // namespace
