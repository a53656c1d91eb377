/*
 * Seals small texts with AES-256-GCM under a key read from the key file on each call. protect
 * creates that file when it is missing; unprotect only reads it, since a new key could not open
 * older data. Both go through load_key, which leaves the file checks to read_key_file and the race
 * between creators to create_key_file. The sealed form carries its own nonce and tag, so only the
 * key has to be kept elsewhere.
 */
#include "vantrel/data_protection.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "vantrel/folders.hpp"

namespace vantrel {
namespace {

// File form: magic, nonce, ciphertext, tag. The magic is also the authenticated extra data.
constexpr std::string_view magic = "VPD1";
constexpr std::size_t key_size = 32;
constexpr std::size_t nonce_size = 12;
// Sealing adds 4 + 12 + 16 = 32 bytes to the plain text.
constexpr std::size_t tag_size = 16;

std::string errno_text(const std::string& what, const std::filesystem::path& path) {
    return fmt::format("{} {}: {}", what, path.string(), std::strerror(errno));
}

// Owner, mode and type are checked on the open descriptor, so they belong to the very file that is
// read, even if the path changes meanwhile. A symbolic link is refused by O_NOFOLLOW.
std::expected<std::string, std::string> read_key_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno_text("couldn't read", path));
    struct stat st {};
    // One byte more than a key, so that a longer file is noticed: a 40-byte file yields 33 bytes,
    // which is not 32, and is refused like a short one.
    std::string key(key_size + 1, '\0');
    // Stays -1 when fstat fails or the path is not a regular file, which then ends in the
    // "damaged" error.
    ssize_t got = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // Any group or other permission bit refuses the file: 0640 & 077 leaves 040, while 0600
        // and 0400 leave 0.
        if (st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
            ::close(fd);
            return std::unexpected(fmt::format("the key file {} is open to other users", path.string()));
        }
        got = ::read(fd, key.data(), key.size());
    }
    ::close(fd);
    if (got != static_cast<ssize_t>(key_size)) return std::unexpected(fmt::format("the key file {} is damaged", path.string()));
    key.resize(key_size);
    return key;
}

// Writes a new key file without ever replacing one: a temporary file is linked into place, so
// that two processes creating the key at once agree on the first one.
std::expected<void, std::string> create_key_file(const std::filesystem::path& path) {
    unsigned char key[key_size];
    if (RAND_bytes(key, sizeof key) != 1) return std::unexpected(std::string("no random numbers for a new key"));
    unsigned char tag[8];
    if (RAND_bytes(tag, sizeof tag) != 1) return std::unexpected(std::string("no random numbers for a new key"));
    std::string suffix;
    for (unsigned char b : tag) suffix += fmt::format("{:02x}", b);
    // In the key's own folder, because a hard link cannot cross file systems. The 8 random bytes
    // become 16 hex digits, which keeps creators running at once apart.
    const auto temp = path.parent_path() / fmt::format(".{}.{}.new", path.filename().string(), suffix);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(errno_text("couldn't create", temp));
    // Synced before the link below, so that the final name is given only to a fully written key.
    const bool written = ::write(fd, key, sizeof key) == static_cast<ssize_t>(sizeof key) && ::fsync(fd) == 0;
    OPENSSL_cleanse(key, sizeof key);
    ::close(fd);
    if (!written) {
        ::unlink(temp.c_str());
        return std::unexpected(errno_text("couldn't write", temp));
    }
    // Unlike rename, link fails with EEXIST instead of replacing an existing file.
    const int linked = ::link(temp.c_str(), path.c_str());
    // unlink may change errno, so link's value is kept and put back before errno_text reads it.
    const int link_errno = errno;
    ::unlink(temp.c_str());
    // EEXIST counts as success: another creator was first, and load_key then reads that key.
    if (linked != 0 && link_errno != EEXIST) {
        errno = link_errno;
        return std::unexpected(errno_text("couldn't create", path));
    }
    return {};
}

// Frees the context on every return path. ctx is null when the allocation failed, so users test it
// first.
struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

} // namespace

// Tests only the length and the magic; whether the data is genuine shows only when unprotect
// checks the tag.
bool looks_protected(std::string_view data) {
    return data.size() >= magic.size() + nonce_size + tag_size && data.substr(0, magic.size()) == magic;
}

std::expected<std::string, std::string> DataProtector::load_key(bool create) const {
    auto key = read_key_file(key_file_);
    if (key || !create) return key;
    std::error_code ec;
    // A key file there now is never replaced: either it was damaged all along (the same error
    // again) or another process or thread has just made it, and that key is the one to use.
    if (std::filesystem::exists(key_file_, ec) || std::filesystem::is_symlink(key_file_, ec))
        return read_key_file(key_file_);
    if (auto made = create_private_dirs(key_file_.parent_path()); !made) return std::unexpected(made.error());
    if (auto made = create_key_file(key_file_); !made) return std::unexpected(made.error());
    // Read back from the file instead of kept from creation, so that the loser of a race uses the
    // winner's key.
    return read_key_file(key_file_);
}

std::expected<std::string, std::string> DataProtector::protect(std::string_view plain) const {
    auto key = load_key(true);
    if (!key) return std::unexpected(key.error());
    std::string out(magic);
    // GCM output is as long as its input. For 5 plain bytes the result has 37: nonce at 4,
    // ciphertext at 16, tag at 21.
    out.resize(magic.size() + nonce_size + plain.size() + tag_size);
    auto* nonce = reinterpret_cast<unsigned char*>(out.data() + magic.size());
    auto* cipher = nonce + nonce_size;
    if (RAND_bytes(nonce, nonce_size) != 1) return std::unexpected(std::string("no random numbers for a nonce"));
    CipherCtx c;
    int len = 0;
    // The order matters: the nonce length is set before the key and nonce are given, the update
    // with a null output only authenticates the magic, and the tag exists only after the final
    // call. Any failing step skips the rest.
    const bool ok = c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, nonce_size, nullptr) == 1 &&
                    EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, bytes(*key), nonce) == 1 &&
                    EVP_EncryptUpdate(c.ctx, nullptr, &len, bytes(magic), static_cast<int>(magic.size())) == 1 &&
                    EVP_EncryptUpdate(c.ctx, cipher, &len, bytes(plain), static_cast<int>(plain.size())) == 1 &&
                    EVP_EncryptFinal_ex(c.ctx, cipher + len, &len) == 1 &&
                    EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, tag_size, cipher + plain.size()) == 1;
    // Wiped before ok is tested, so that success and failure both clear the key.
    OPENSSL_cleanse(key->data(), key->size());
    if (!ok) return std::unexpected(std::string("encryption failed"));
    return out;
}

std::expected<std::string, std::string> DataProtector::unprotect(std::string_view sealed) const {
    if (!looks_protected(sealed)) return std::unexpected(std::string("not protected data"));
    auto key = load_key(false);
    if (!key) return std::unexpected(key.error());
    const auto* nonce = bytes(sealed) + magic.size();
    const auto* cipher = nonce + nonce_size;
    // Cannot wrap below zero, since looks_protected demanded at least 32 bytes; 37 sealed bytes
    // give 5.
    const std::size_t cipher_len = sealed.size() - magic.size() - nonce_size - tag_size;
    std::string plain(cipher_len, '\0');
    unsigned char tag[tag_size];
    std::memcpy(tag, cipher + cipher_len, tag_size);
    CipherCtx c;
    int len = 0;
    // Mirrors protect, but the tag is set before the final call, which compares it. Until that
    // call succeeds, the bytes in plain are unverified. A changed magic, nonce, ciphertext or tag,
    // or another key, fails there.
    const bool ok =
        c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, nonce_size, nullptr) == 1 &&
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, bytes(*key), nonce) == 1 &&
        EVP_DecryptUpdate(c.ctx, nullptr, &len, bytes(magic), static_cast<int>(magic.size())) == 1 &&
        EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, cipher,
                          static_cast<int>(cipher_len)) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, tag_size, tag) == 1 &&
        EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &len) == 1;
    OPENSSL_cleanse(key->data(), key->size());
    if (!ok) {
        // Decryption has already written its unverified result here, so it is wiped and not
        // returned.
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::unexpected(std::string("the protected data does not match its key"));
    }
    return plain;
}

} // namespace vantrel
