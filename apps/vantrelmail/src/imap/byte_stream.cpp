/*
 * Opens TCP connections and moves bytes over them, in plain text or through OpenSSL once TLS is
 * on. connect_stream resolves and connects with a non-blocking socket, puts it back in blocking
 * mode and hands it to a SocketStream, which owns it until destruction. Reads and writes first
 * wait in poll for at most io_timeout, then make the socket or TLS call. start_tls may run at once
 * or later on the same socket, and needs a server that is ready for a handshake. The first I/O or
 * handshake failure marks the stream broken, and later reads and writes are refused.
 */
#include "imap/byte_stream.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <cstring>
#include <fmt/format.h>

namespace vantrel::mail {
namespace {

// Empties the thread's OpenSSL error queue, so these entries can't be taken for the cause of a
// later failure. The fallback is used when the queue held nothing.
std::string openssl_error_text(std::string_view fallback) {
    unsigned long code = ERR_get_error();
    std::string text;
    while (code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text = buffer; // keep the last (most specific) entry
        code = ERR_get_error();
    }
    return text.empty() ? std::string(fallback) : text;
}

// Tries the resolved addresses in the resolver's order until one connects; each gets the full
// timeout, so three silent addresses can take three times as long. The caller owns the returned
// descriptor. On failure the text describes the last address tried.
std::expected<int, std::string> tcp_connect(const std::string& host, std::uint16_t port,
                                            std::chrono::milliseconds timeout) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
        return std::unexpected(fmt::format("can't resolve {}: {}", host, gai_strerror(rc)));
    std::string last_error = "no address";
    int result = -1;
    for (addrinfo* a = found; a && result < 0; a = a->ai_next) {
        // Non-blocking, so that connect returns at once and poll can bound the wait.
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            last_error = std::strerror(errno);
            continue;
        }
        int rc = connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc < 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            rc = poll(&p, 1, static_cast<int>(timeout.count()));
            if (rc == 0) {
                last_error = "connection timed out";
                rc = -1;
            } else if (rc > 0) {
                // A writable socket only means that the attempt has ended. SO_ERROR tells whether
                // it worked: 0 is a connection, anything else is the errno of the refusal.
                int err = 0;
                socklen_t len = sizeof err;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                if (err != 0) {
                    last_error = std::strerror(err);
                    rc = -1;
                } else {
                    rc = 0;
                }
            } else {
                last_error = std::strerror(errno);
            }
        } else if (rc < 0) {
            last_error = std::strerror(errno);
        }
        if (rc == 0) {
            result = fd;
        } else {
            close(fd);
        }
    }
    freeaddrinfo(found);
    if (result < 0) return std::unexpected(last_error);
    // SocketStream counts on blocking calls: without this a TLS call could come back half done and
    // be taken for a failure.
    int flags = fcntl(result, F_GETFL);
    fcntl(result, F_SETFL, flags & ~O_NONBLOCK);
    // IMAP sends short commands and waits for the answer, so small writes must not be held back to
    // be merged.
    int one = 1;
    setsockopt(result, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return result;
}

// Reads and writes go through TLS exactly when ssl_ is set.
class SocketStream final : public ByteStream {
public:
    SocketStream(int fd, std::string host, ConnectOptions options)
        : fd_(fd), host_(std::move(host)), options_(std::move(options)) {}
    ~SocketStream() override {
        if (ssl_) {
            if (!broken_) SSL_shutdown(ssl_); // never after a fatal error
            SSL_free(ssl_);
        }
        if (ctx_) SSL_CTX_free(ctx_);
        if (fd_ >= 0) close(fd_);
    }

    std::expected<std::size_t, std::string> read_some(std::span<char> buffer) override {
        if (broken_) return std::unexpected(std::string("connection is closed"));
        // Answered before the wait, which could otherwise run into the time-out for a read of
        // nothing.
        if (buffer.empty()) return 0;
        if (ssl_) {
            if (auto ready = wait_readable(); !ready) return std::unexpected(ready.error());
            std::size_t got = 0;
            // SSL_get_error also looks at the thread's error queue, so an old entry would distort
            // the reason given for a failure of this call.
            ERR_clear_error();
            int rc = SSL_read_ex(ssl_, buffer.data(), buffer.size(), &got);
            if (rc == 1) return got;
            return fail(tls_failure(rc, "read"));
        }
        if (auto ready = wait_readable(); !ready) return std::unexpected(ready.error());
        ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n == 0) return fail("the server closed the connection");
        return fail(std::strerror(errno));
    }

    std::expected<void, std::string> write_all(std::string_view bytes) override {
        if (broken_) return std::unexpected(std::string("connection is closed"));
        // A call may take only part of the bytes, so the sent part is cut off the front and the
        // rest goes round again. If a later round fails, the server may already have the first
        // part.
        while (!bytes.empty()) {
            if (auto ready = wait_writable(); !ready) return std::unexpected(ready.error());
            std::size_t sent = 0;
            if (ssl_) {
                ERR_clear_error();
                int rc = SSL_write_ex(ssl_, bytes.data(), bytes.size(), &sent);
                if (rc != 1) return std::unexpected(fail(tls_failure(rc, "write")).error());
            } else {
                ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (n < 0) return std::unexpected(fail(std::strerror(errno)).error());
                sent = static_cast<std::size_t>(n);
            }
            bytes.remove_prefix(sent);
        }
        return {};
    }

    // The context settings must precede SSL_new, which copies them, and the name check must be in
    // place before SSL_connect. A failure past the first check marks the stream broken, so it
    // can't carry on in plain text.
    std::expected<void, std::string> start_tls() override {
        if (ssl_) return std::unexpected(std::string("TLS is already on"));
        ctx_ = SSL_CTX_new(TLS_client_method());
        if (!ctx_) return void_fail(openssl_error_text("can't create a TLS context"));
        SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
        int loaded = options_.tls.ca_file.empty()
                         ? SSL_CTX_set_default_verify_paths(ctx_)
                         : SSL_CTX_load_verify_locations(ctx_, options_.tls.ca_file.c_str(), nullptr);
        if (loaded != 1) return void_fail(openssl_error_text("can't load the trusted certificates"));
        ssl_ = SSL_new(ctx_);
        if (!ssl_) return void_fail(openssl_error_text("can't create a TLS session"));
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
        // A star in a certificate name must stand for a whole label: *.example.org can match,
        // m*.example.org can't.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // An address is compared with the certificate's IP entries, a name with its DNS names. SNI
        // carries host names only, so it is set in the second case alone.
        if (is_ip_literal(host_)) {
            if (X509_VERIFY_PARAM_set1_ip_asc(param, host_.c_str()) != 1)
                return void_fail("can't check the server's address");
        } else {
            if (X509_VERIFY_PARAM_set1_host(param, host_.c_str(), host_.size()) != 1)
                return void_fail("can't check the server's name");
            SSL_set_tlsext_host_name(ssl_, host_.c_str());
        }
        SSL_set_fd(ssl_, fd_);
        // The handshake runs on the blocking socket with its receive time-out.
        timeval tv{};
        // Splits milliseconds into seconds and microseconds: 1500 gives tv_sec 1 and tv_usec
        // 500000.
        tv.tv_sec = static_cast<time_t>(options_.io_timeout.count() / 1000);
        tv.tv_usec = static_cast<suseconds_t>((options_.io_timeout.count() % 1000) * 1000);
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        ERR_clear_error();
        int rc = SSL_connect(ssl_);
        if (rc != 1) {
            // A failed certificate check also ends the handshake, so it is asked for first: its
            // reason is more useful than the general TLS error.
            long verify = SSL_get_verify_result(ssl_);
            std::string text = verify != X509_V_OK
                                   ? fmt::format("certificate not trusted: {}", X509_verify_cert_error_string(verify))
                                   : tls_failure(rc, "handshake");
            return void_fail(text);
        }
        // The verify result is also X509_V_OK when no certificate was presented, hence the second
        // test.
        if (SSL_get_verify_result(ssl_) != X509_V_OK || SSL_get0_peer_certificate(ssl_) == nullptr)
            return void_fail("certificate not trusted");
        return {};
    }

private:
    std::expected<void, std::string> void_fail(std::string text) {
        broken_ = true;
        return std::unexpected(std::move(text));
    }
    std::expected<std::size_t, std::string> fail(std::string text) {
        broken_ = true;
        return std::unexpected(std::move(text));
    }
    // Must run straight after the failed call on the same thread, since it reads errno and the
    // OpenSSL error queue.
    std::string tls_failure(int rc, std::string_view what) {
        int err = SSL_get_error(ssl_, rc);
        if (err == SSL_ERROR_ZERO_RETURN) return "the server closed the connection";
        if (err == SSL_ERROR_SYSCALL) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return "the server did not answer in time";
            if (errno == 0) return "the server closed the connection";
            return std::strerror(errno);
        }
        return openssl_error_text(fmt::format("TLS {} failed", what));
    }
    // Bytes that OpenSSL has already decrypted no longer show on the socket. Polling for them
    // would wait for data that may never come.
    std::expected<void, std::string> wait_readable() {
        if (ssl_ && SSL_pending(ssl_) > 0) return {};
        return wait_for(POLLIN);
    }
    std::expected<void, std::string> wait_writable() { return wait_for(POLLOUT); }
    // The time-out covers one wait, not a whole read or write, and starts afresh when a signal
    // interrupts poll.
    std::expected<void, std::string> wait_for(short events) {
        pollfd p{fd_, events, 0};
        int rc;
        do {
            rc = poll(&p, 1, static_cast<int>(options_.io_timeout.count()));
        } while (rc < 0 && errno == EINTR);
        if (rc == 0) {
            broken_ = true;
            return std::unexpected(std::string("the server did not answer in time"));
        }
        if (rc < 0) {
            broken_ = true;
            return std::unexpected(std::string(std::strerror(errno)));
        }
        return {};
    }

    int fd_;
    std::string host_;
    ConnectOptions options_;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    // Set on failure and never cleared. It also keeps the destructor from sending a TLS shutdown.
    bool broken_ = false;
};

} // namespace

bool is_ip_literal(const std::string& host) {
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// The stream owns the descriptor from its construction on, so a failed handshake closes the socket
// when the pointer goes out of scope.
std::expected<std::unique_ptr<ByteStream>, std::string> connect_stream(const std::string& host, std::uint16_t port,
                                                                       bool tls, const ConnectOptions& options) {
    if (host.empty()) return std::unexpected(std::string("no server name"));
    // TLS writes go through write(2): a peer that has gone must give an error, not end the program.
    static std::once_flag no_sigpipe;
    std::call_once(no_sigpipe, [] { std::signal(SIGPIPE, SIG_IGN); });
    auto fd = tcp_connect(host, port, options.connect_timeout);
    if (!fd) return std::unexpected(fd.error());
    auto stream = std::make_unique<SocketStream>(*fd, host, options);
    if (tls) {
        if (auto up = stream->start_tls(); !up) return std::unexpected(up.error());
    }
    return std::unique_ptr<ByteStream>(std::move(stream));
}

} // namespace vantrel::mail
