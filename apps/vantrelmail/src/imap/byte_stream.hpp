#pragma once
// A two-way byte stream to a mail server: a TCP socket, optionally wrapped in TLS that verifies
// the certificate chain and the host name. The IMAP client talks only to this interface, so tests
// can put a scripted server behind it.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vantrel::mail {

class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Reads at least one byte (up to the buffer's size). End of stream and time-outs are errors.
    virtual std::expected<std::size_t, std::string> read_some(std::span<char> buffer) = 0;
    virtual std::expected<void, std::string> write_all(std::string_view bytes) = 0;
    // Upgrades a plain connection to TLS in place (STARTTLS). Never leaves the stream in plain
    // text on failure: the caller must drop it.
    virtual std::expected<void, std::string> start_tls() = 0;
};

struct TlsOptions {
    // Empty: the system's trusted roots. Otherwise only the certificates of this PEM file.
    std::string ca_file;
};

struct ConnectOptions {
    std::chrono::milliseconds connect_timeout{30000};
    std::chrono::milliseconds io_timeout{60000};
    TlsOptions tls;
};

// Opens a TCP connection; with `tls` the handshake runs at once (implicit TLS). A later
// start_tls() verifies against `host` as well.
std::expected<std::unique_ptr<ByteStream>, std::string> connect_stream(const std::string& host, std::uint16_t port,
                                                                       bool tls, const ConnectOptions& options);

// True for an IPv4 or IPv6 address literal (no SNI is sent for those).
bool is_ip_literal(const std::string& host);

} // namespace vantrel::mail
