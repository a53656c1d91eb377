// The IMAP client reading whatever a server answers: the bytes of the input are the server's
// side of one session (greeting, capabilities, select, list, fetches, copy, append, logout),
// handed over in small pieces so that every token can be cut. Nothing may crash, hang or read
// past what was received; each failure ends that command with an error.
#include "fuzz_check.hpp"
#include "imap/imap_client.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace vantrel::mail;

// The server's side from the input; what the client writes is dropped.
class ReplayStream final : public ByteStream {
public:
    explicit ReplayStream(std::string_view bytes) : bytes_(bytes) {}
    std::expected<std::size_t, std::string> read_some(std::span<char> buffer) override {
        if (at_ == bytes_.size()) return std::unexpected(std::string("end of the recorded answer"));
        // Pieces of 1 to 13 bytes, decided by the data itself so that runs are repeatable.
        const std::size_t piece = 1 + static_cast<unsigned char>(bytes_[at_]) % 13;
        const std::size_t n = std::min({buffer.size(), piece, bytes_.size() - at_});
        std::memcpy(buffer.data(), bytes_.data() + at_, n);
        at_ += n;
        return n;
    }
    std::expected<void, std::string> write_all(std::string_view) override { return {}; }
    std::expected<void, std::string> start_tls() override { return {}; }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Small limits, so that the caps themselves are reached.
    ImapLimits limits;
    limits.max_literal = 4096;
    limits.max_token = 1024;
    limits.max_items = 256;
    ImapClient client(std::make_unique<ReplayStream>(bytes), limits);
    if (!client.read_greeting()) return 0;
    (void)client.capability();
    (void)client.has_capability("MOVE");
    (void)client.login("user", "pass word");
    (void)client.select("INBOX");
    if (auto list = client.list("", "*")) {
        for (const auto& entry : *list) FUZZ_CHECK(entry.name.size() <= limits.max_token);
    }
    if (auto items = client.uid_fetch("1:*", "(UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])")) {
        for (const auto& item : *items) {
            if (item.header) FUZZ_CHECK(item.header->size() <= limits.max_literal);
        }
    }
    (void)client.uid_fetch("7", "(UID BODY.PEEK[])");
    (void)client.uid_store("7", "+FLAGS (\\Seen)");
    (void)client.uid_copy("7", "Archive");
    (void)client.uid_move("7", "Trash");
    (void)client.append("Sent", "(\\Seen)", "Subject: x\r\n\r\nbody\r\n");
    (void)client.expunge();
    (void)client.noop();
    (void)client.logout();
    FUZZ_CHECK(client.bytes_read() <= size);
    return 0;
}
