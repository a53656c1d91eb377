/*
 * Submits mail, or tests an account, through one libcurl handle per call. configure sets up what
 * both operations share: TLS, sign-in, timeouts and a debug callback that records the server's
 * replies in a Trace. That trace decides more than error texts: the upload callback refuses to
 * hand over the message until the sign-in is confirmed, and both operations fail without that
 * confirmation. Session owns the handle and the buffers libcurl points into, so it must stay in
 * place until the transfer ends.
 */
#include "smtp/smtp_client.hpp"

#include <curl/curl.h>

#include <cstring>
#include <fmt/format.h>
#include <mutex>

namespace vantrel::mail {
namespace {

// Sends run on threads of their own, so the global setup is guarded to happen once, before the
// first handle is made.
void ensure_curl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The host is pasted into a URL, so characters such as '/', '@' or '#' that would change the URL's
// meaning are refused. A colon is let through for IPv6 addresses; 253 is the longest DNS name in
// text form.
bool usable_host(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    for (char c : host) {
        // isalnum is undefined for negative values, which a plain char above 127 may be.
        auto u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) || c == '.' || c == '-' || c == ':' || c == '_')) return false;
    }
    return true;
}

// What the server said, read from the protocol trace. Only incoming lines are looked at, so the
// credentials the client sends are never copied anywhere.
struct Trace {
    std::string last_reply;
    bool offered_auth = false;
    bool signed_in = false;
};

// One call may carry several lines, so the data is split at LF. Returning 0 tells libcurl to carry
// on.
int on_debug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    if (type != CURLINFO_HEADER_IN) return 0;
    auto* trace = static_cast<Trace*>(user);
    std::string_view text(data, size);
    while (!text.empty()) {
        auto eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) {
            // Overwritten by each non-empty line, so after a failure it holds the last thing the
            // server said.
            trace->last_reply = std::string(line);
            // 235 is SMTP's reply for a successful authentication.
            if (line.starts_with("235")) trace->signed_in = true;
            // For "250-AUTH PLAIN LOGIN" the keyword starts at 4 and the mechanisms at 9. The
            // length test keeps both substr calls in range, and a bare "250-AUTH " does not count
            // as an offer.
            if (line.size() > 9 && line.starts_with("250") &&
                (line.substr(4).starts_with("AUTH ") || line.substr(4).starts_with("AUTH=")) &&
                line.substr(9).find_first_not_of(' ') != std::string_view::npos)
                trace->offered_auth = true; // at least one mechanism named
        }
        if (eol == std::string_view::npos) break;
        text.remove_prefix(eol + 1);
    }
    return 0;
}

// Does not own the message: both the viewed bytes and the trace must outlive the transfer.
struct Upload {
    std::string_view data;
    const Trace* trace = nullptr;
    std::size_t offset = 0;
};

// The message goes out only after the server confirmed the sign-in: a server that offers no
// AUTH makes the client skip it, and the send is stopped here before any byte of the message.
size_t on_read(char* buffer, size_t size, size_t count, void* user) {
    auto* up = static_cast<Upload*>(user);
    if (!up->trace->signed_in) return CURL_READFUNC_ABORT;
    // Once everything is handed over this is 0, which libcurl reads as the end of the message.
    std::size_t n = std::min(size * count, up->data.size() - up->offset);
    std::memcpy(buffer, up->data.data() + up->offset, n);
    up->offset += n;
    return n;
}

// Claims all bytes as handled and drops them; libcurl's default would print them to standard
// output.
size_t on_write(char*, size_t size, size_t count, void*) { return size * count; }

struct Session {
    CURL* curl = nullptr;
    curl_slist* recipients = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    Trace trace;
    ~Session() {
        if (recipients) curl_slist_free_all(recipients);
        if (curl) curl_easy_cleanup(curl);
    }
};

std::expected<void, SmtpError> configure(Session& s, const SmtpSettings& settings) {
    ensure_curl();
    if (!usable_host(settings.server.host))
        return std::unexpected(SmtpError{SmtpError::Kind::Transport, "the server name is not usable"});
    s.curl = curl_easy_init();
    if (!s.curl) return std::unexpected(SmtpError{SmtpError::Kind::Transport, "the mail client could not start"});
    bool implicit = settings.server.security == Security::Tls;
    std::string host = settings.server.host.find(':') != std::string::npos ? "[" + settings.server.host + "]"
                                                                           : settings.server.host;
    std::string url = fmt::format("{}://{}:{}", implicit ? "smtps" : "smtp", host, settings.server.port);
    CURL* c = s.curl;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Makes TLS mandatory: on a plain smtp URL libcurl must upgrade with STARTTLS or fail, before
    // the credentials go out.
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.tls.ca_file.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, settings.tls.ca_file.c_str());
        // Clears the default certificate directory, so that the given file is the only source of
        // roots.
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(c, CURLOPT_USERNAME, settings.username.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, settings.password.c_str());
    long seconds = static_cast<long>(settings.timeout.count());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, seconds);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
    // Together with the next option, ends a transfer that moves less than one byte a second for
    // the whole timeout. No total limit is set, so a large message on a slow line may take longer.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, seconds);
    // Keeps libcurl from using signals for timeouts, which is unsuitable in a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, s.error);
    // The debug callback is called only in verbose mode; without this the trace stays empty and
    // every send is stopped as not signed in.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, on_debug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &s.trace);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
    return {};
}

constexpr const char* no_auth_text = "the server offers no sign-in (no AUTH), so the password can't be checked";

// Must run before the Session is destroyed, since it reads the handle's response code and error
// buffer.
SmtpError failure(const Session& s, CURLcode code) {
    // libcurl can report a denied login when the server offered no mechanism at all. That is not a
    // wrong password, so it gets its own text and the kind Other.
    if (code == CURLE_LOGIN_DENIED && !s.trace.offered_auth && !s.trace.last_reply.starts_with("535"))
        return SmtpError{SmtpError::Kind::Other, no_auth_text};
    std::string what = s.error[0] ? std::string(s.error) : std::string(curl_easy_strerror(code));
    long reply = 0;
    curl_easy_getinfo(s.curl, CURLINFO_RESPONSE_CODE, &reply);
    bool server_spoke = !s.trace.last_reply.empty() && reply >= 400;
    // Adds the server's line unless libcurl's text already has it: "Login denied" with "535 bad
    // password" becomes "Login denied: 535 bad password".
    std::string text = server_spoke && what.find(s.trace.last_reply) == std::string::npos
                           ? fmt::format("{}: {}", what, s.trace.last_reply)
                           : what;
    bool auth = code == CURLE_LOGIN_DENIED || reply == 535 || s.trace.last_reply.starts_with("535");
    return SmtpError{auth ? SmtpError::Kind::Auth : SmtpError::Kind::Other, text};
}

std::expected<void, SmtpError> require_sign_in(const Session& s) {
    if (s.trace.signed_in) return {};
    std::string text = s.trace.offered_auth ? "the server did not confirm the sign-in" : no_auth_text;
    return std::unexpected(SmtpError{SmtpError::Kind::Other, text});
}

} // namespace

std::expected<void, SmtpError> smtp_send(const SmtpSettings& settings, std::string_view sender,
                                         const std::vector<std::string>& recipients, std::string_view message) {
    Session s;
    if (auto r = configure(s, settings); !r) return r;
    std::string from = fmt::format("<{}>", sender);
    curl_easy_setopt(s.curl, CURLOPT_MAIL_FROM, from.c_str());
    // libcurl copies each string into the list, so the temporary may go; the list itself is not
    // copied and lives in the Session until after the transfer.
    for (const auto& r : recipients) s.recipients = curl_slist_append(s.recipients, fmt::format("<{}>", r).c_str());
    curl_easy_setopt(s.curl, CURLOPT_MAIL_RCPT, s.recipients);
    Upload up{message, &s.trace, 0};
    curl_easy_setopt(s.curl, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(s.curl, CURLOPT_READDATA, &up);
    curl_easy_setopt(s.curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(s.curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
    CURLcode code = curl_easy_perform(s.curl);
    // An upload stopped by on_read ends as an aborted callback, whose own text would not explain
    // why. For other codes the failure itself says more, so they go on to failure().
    if (auto signed_in = require_sign_in(s); !signed_in && (code == CURLE_OK || code == CURLE_ABORTED_BY_CALLBACK))
        return signed_in;
    if (code != CURLE_OK) return std::unexpected(failure(s, code));
    return {};
}

std::expected<bool, SmtpError> smtp_test_connection(const SmtpSettings& settings) {
    Session s;
    if (auto r = configure(s, settings); !r) return std::unexpected(r.error());
    // With no recipients and no upload, libcurl sends this command in place of its default one, so
    // no mail is submitted.
    curl_easy_setopt(s.curl, CURLOPT_CUSTOMREQUEST, "NOOP");
    CURLcode code = curl_easy_perform(s.curl);
    if (code != CURLE_OK) return std::unexpected(failure(s, code));
    // A server that skipped the sign-in may still answer NOOP, which would prove nothing about the
    // password.
    if (auto r = require_sign_in(s); !r) return std::unexpected(r.error());
    long reply = 0;
    curl_easy_getinfo(s.curl, CURLINFO_RESPONSE_CODE, &reply);
    return reply >= 200 && reply < 300;
}

} // namespace vantrel::mail
