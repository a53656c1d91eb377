/*
 * Fetches one resource over HTTPS and hands its body to a sink piece by piece. https_get sets up a
 * single libcurl handle, then performs one request per turn of its loop and follows redirects
 * itself, so that each target is compared with the allowed origins before any connection is made
 * to it. on_write runs inside curl_easy_perform and shares a WriteState with the loop, which is
 * how a refusal by the sink is told apart from a transport failure. One deadline spans all the
 * hops.
 */
#include "https.hpp"

#include <chrono>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

namespace vantrel::update::detail {
namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// Global initialisation must finish before any handle is made and isn't thread-safe in every
// libcurl, so concurrent first callers wait here for one of them to do it.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct WriteState {
    CURL* handle = nullptr;
    const BodySink* sink = nullptr;
    bool stopped = false;
};

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto* state = static_cast<WriteState*>(user);
    const std::size_t len = size * count;
    long status = 0;
    // The status is already known here because libcurl reads the head of an answer before it
    // delivers the body.
    curl_easy_getinfo(state->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 300 && status < 400) return len; // the body of a redirect is not the answer
    if (!(*state->sink)(status, std::string_view(data, len))) {
        state->stopped = true;
        // This makes curl_easy_perform end with a write error; the flag set above tells https_get
        // that the sink asked for it.
        return CURL_WRITEFUNC_ERROR;
    }
    return len;
}

} // namespace

std::string answer_too_large_text() { return fmt::format("the answer is larger than {} bytes", max_api_body); }

bool has_control_chars(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

std::expected<long, TransportError> https_get(const UpdateClient& client, const AgentLimits& limits, std::string url,
                                              const std::vector<Origin>& allowed, const BodySink& sink) {
    using Kind = TransportError::Kind;
    init_curl_once();
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) return std::unexpected(TransportError{Kind::Failed, "couldn't start the HTTP client"});
    CURL* h = handle.get();
    char error_text[CURL_ERROR_SIZE] = {};
    WriteState state{h, &sink};
    const std::string& pem = client.config().ca_pem;
    // The struct wants a mutable pointer, hence the cast; with CURL_BLOB_COPY libcurl keeps its
    // own copy of the PEM text.
    curl_blob ca{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};

    // Keeps libcurl from using signals for timeouts, which would disturb other threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L); // redirects are checked and followed below
    curl_easy_setopt(h, CURLOPT_PROXY, "");          // nothing in the environment redirects the service
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &ca);
    // The default bundle and directory are cleared so that the system's roots don't count beside
    // the blob.
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(download_chunk));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect.count()));
    // Less than 1 byte a second for read_stall seconds ends the transfer; zero leaves this check
    // off.
    if (limits.read_stall.count() > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.read_stall.count()));
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);

    const auto deadline = std::chrono::steady_clock::now() + limits.total;
    for (int redirects = 0;; ++redirects) {
        if (has_control_chars(url))
            return std::unexpected(TransportError{Kind::Failed, "the address holds control characters"});
        if (limits.total.count() > 0) {
            // Each hop gets only what is left of the total. Less than a millisecond rounds down to
            // 0 and must fail here, because libcurl takes a timeout of 0 as no limit.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::unexpected(TransportError{Kind::Failed, "the request timed out"});
            curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        }
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        error_text[0] = '\0';
        const CURLcode code = curl_easy_perform(h);
        // Tested before the result code, since a stop also comes back as an error from libcurl.
        if (state.stopped) return std::unexpected(TransportError{Kind::Stopped, "stopped"});
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (code != CURLE_OK) {
            // A failure after an answer's head is a failure of reading its body; a redirect's body is not read.
            const long answered = (status >= 300 && status < 400) ? 0 : status;
            return std::unexpected(
                TransportError{Kind::Failed, error_text[0] ? error_text : curl_easy_strerror(code), answered});
        }
        char* next = nullptr;
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
        // A 3xx answer without a target, such as 304, is returned as a final status although its
        // body never reached the sink.
        if (status < 300 || status >= 400 || !next) return status;
        // With a limit of 5, five redirects are followed and the sixth answer that redirects fails
        // here.
        if (redirects == max_redirects)
            return std::unexpected(TransportError{Kind::Failed, fmt::format("more than {} redirects", max_redirects)});
        const auto origin = https_origin(next);
        bool ok = false;
        // An address without an HTTPS origin matches nothing, so a step down to http is refused as
        // a foreign redirect too.
        for (const auto& o : allowed) ok = ok || (origin && *origin == o);
        if (!ok) return std::unexpected(TransportError{Kind::ForeignRedirect, fmt::format("redirected to another site ({})", next)});
        // next points into memory of the handle, so it is copied before the next request; the loop
        // then checks the new address for control characters.
        url = next;
    }
}

} // namespace vantrel::update::detail
