/*
 * Plays the server's side of an IMAP connection inside the client's own calls, with no socket or
 * thread. Written bytes gather until a command is complete; its answer is then queued at once, and
 * later reads hand it out piece by piece. The ScriptedServer is shared with the test, which can
 * change its settings between calls, except for the greeting, which is copied when the stream is
 * made.
 */
#include "support/scripted_imap.hpp"

#include <cstring>
#include <thread>

namespace vantrel::mail::testing {
namespace {

class ScriptedStream final : public ByteStream {
public:
    explicit ScriptedStream(std::shared_ptr<ScriptedServer> server) : server_(std::move(server)) {
        out_ = server_->greeting;
    }
    std::expected<std::size_t, std::string> read_some(std::span<char> buffer) override {
        if (out_.empty())
            return std::unexpected(std::string(server_->closed ? "the server closed the connection"
                                                               : "the server did not answer in time"));
        if (server_->read_pause.count() > 0) std::this_thread::sleep_for(server_->read_pause);
        std::size_t n = std::min(buffer.size(), out_.size());
        // With 10 bytes queued, a large buffer and a read_size of 4, three reads give 4, 4 and 2
        // bytes.
        if (server_->read_size > 0) n = std::min(n, server_->read_size);
        std::memcpy(buffer.data(), out_.data(), n);
        out_.erase(0, n);
        return n;
    }
    std::expected<void, std::string> write_all(std::string_view bytes) override {
        server_->written.append(bytes);
        in_.append(bytes);
        consume();
        return {};
    }
    std::expected<void, std::string> start_tls() override {
        // Counted before the check, so a refused upgrade shows up too. No handshake takes place.
        ++server_->tls_upgrades;
        if (!server_->tls_ok) return std::unexpected(std::string("certificate not trusted"));
        return {};
    }

private:
    // Answers every complete command in in_ and leaves an unfinished line for the next write.
    // pending_ carries a command across its literals: "a1 APPEND X {5}", a line break, "hello" and
    // a line break become one command, "APPEND X {5}\r\nhello".
    void consume() {
        for (;;) {
            // Literal bytes are taken by count before any search for a line end, since a literal
            // may itself contain line breaks.
            if (literal_left_ > 0) {
                std::size_t take = std::min(literal_left_, in_.size());
                pending_.append(in_, 0, take);
                in_.erase(0, take);
                literal_left_ -= take;
                if (literal_left_ > 0) return;
            }
            auto eol = in_.find("\r\n");
            if (eol == std::string::npos) return;
            std::string line = in_.substr(0, eol);
            in_.erase(0, eol + 2);
            pending_ += line;
            if (line.size() > 2 && line.back() == '}') {
                auto open = line.rfind('{');
                if (open != std::string::npos && server_->refuse_literals) {
                    answer_command(std::move(pending_), *server_->refuse_literals);
                    pending_.clear();
                    continue;
                }
                if (open != std::string::npos) {
                    // stoul stops at the first character that is no digit, so "{5}" and "{5+}"
                    // both give 5.
                    literal_left_ = std::stoul(line.substr(open + 1));
                    pending_ += "\r\n";
                    out_ += "+ go ahead\r\n";
                    continue;
                }
            }
            std::string full = std::move(pending_);
            pending_.clear();
            answer_command(std::move(full), std::nullopt);
        }
    }
    // Records a complete command and queues its answer (`fixed`, or the script's).
    void answer_command(std::string full, const std::optional<std::string>& fixed) {
        auto space = full.find(' ');
        std::string tag = full.substr(0, space);
        std::string command = space == std::string::npos ? std::string() : full.substr(space + 1);
        // Recorded before `reply` runs, so a script finds the current command last in the list.
        server_->commands.push_back(command);
        std::string answer = fixed ? *fixed : server_->reply ? server_->reply(command) : ok();
        // For the command "a1 NOOP", the answer "{tag} OK done" becomes "a1 OK done".
        for (std::size_t at; (at = answer.find("{tag}")) != std::string::npos;) answer.replace(at, 5, tag);
        out_ += answer;
    }
    std::shared_ptr<ScriptedServer> server_;
    std::string in_, out_, pending_;
    std::size_t literal_left_ = 0;
};

} // namespace

std::unique_ptr<ByteStream> scripted_stream(std::shared_ptr<ScriptedServer> server) {
    return std::make_unique<ScriptedStream>(std::move(server));
}

std::string ok(std::string_view untagged) { return std::string(untagged) + "{tag} OK done\r\n"; }

} // namespace vantrel::mail::testing
