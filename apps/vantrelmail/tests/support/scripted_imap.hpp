#pragma once
// A scripted IMAP server behind a ByteStream, for what a real server won't do. Each complete
// command (tag stripped, literals inlined) goes to `reply`, which returns the server's bytes;
// "{tag}" in them is replaced by the command's tag. With nothing left to read, a read fails as a
// time-out would.
#include "imap/byte_stream.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::mail::testing {

struct ScriptedServer {
    std::string greeting = "* OK ready\r\n";
    std::function<std::string(const std::string& command)> reply;
    std::vector<std::string> commands; // every command received, in order
    std::string written;               // every byte the client wrote
    bool tls_ok = true;
    bool closed = false; // once all is read, the server has hung up (instead of going silent)
    int tls_upgrades = 0;
    // A slow link: each read gives at most `read_size` bytes (0: all there is) after `read_pause`.
    std::size_t read_size = 0;
    std::chrono::milliseconds read_pause{0};
    // When set, a literal's announcement is answered with this (tagged, "{tag}" replaced) instead
    // of the go-ahead, which ends the command there; its text goes to `commands`.
    std::optional<std::string> refuse_literals;
};

std::unique_ptr<ByteStream> scripted_stream(std::shared_ptr<ScriptedServer> server);

// "{tag} OK done\r\n" for the common case.
std::string ok(std::string_view untagged = {});

} // namespace vantrel::mail::testing
