/*
 * Builds what a test needs to act as the update service: certificates made by running openssl,
 * signatures from a repeatable key, and an HTTPS server on its own thread. The server binds its
 * port on construction, so a test can put the origin into signed manifests, then register the
 * handlers, and only then start it. Failures while setting up throw std::runtime_error.
 */
#include "support/update_service.hpp"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <httplib.h>
#include <sodium.h>

#include "vantrel/update_client/envelope.hpp"
#include "vantrel/update_client/download.hpp"

extern char** environ;

namespace vantrel::test {
namespace fs = std::filesystem;

namespace {

// Runs a command from an argument vector (no shell) with its output on the null device.
void run(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    // posix_spawnp takes mutable strings, so the pointers refer to this copy, which must not
    // change in size while argv is in use.
    std::vector<std::string> args = command;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // pid is meaningful only after a successful spawn. Waiting again on EINTR keeps a signal from
    // being taken for the command's end.
    if (rc == 0)
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    // posix_spawnp returns its error number; death by a signal and a non-zero exit count as
    // failures as well.
    if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("failed: " + fmt::format("{}", fmt::join(command, " ")));
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// Makes a self-signed CA, then a server key and request, then has the CA sign the request. dir
// must exist. The files carry name as a prefix, so several sets can share one directory.
Pki make_pki(const fs::path& dir, std::string_view name) {
    const std::string n(name);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before openssl reads it.
    std::ofstream(dir / (n + "-ext.cnf")) << "subjectAltName=IP:127.0.0.1,IP:127.0.0.2,DNS:localhost\n"
                                             "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    auto in_dir = [&](const std::string& file) { return (dir / (n + file)).string(); };
    run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         in_dir("-ca.key"), "-out", in_dir("-ca.pem"), "-days", "2", "-subj", "/CN=" + n + " test CA", "-addext",
         "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"});
    run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         in_dir("-server.key"), "-out", in_dir("-server.csr"), "-subj", "/CN=127.0.0.1"});
    // The extensions come from the file because they aren't part of the request; without the
    // alternative names a client checking the host would refuse 127.0.0.1.
    run({"openssl", "x509", "-req", "-in", in_dir("-server.csr"), "-CA", in_dir("-ca.pem"), "-CAkey", in_dir("-ca.key"),
         "-CAcreateserial", "-CAserial", in_dir("-ca.srl"), "-out", in_dir("-server.pem"), "-days", "2", "-extfile",
         in_dir("-ext.cnf")});
    Pki pki{dir / (n + "-ca.pem"), dir / (n + "-server.pem"), dir / (n + "-server.key"), ""};
    pki.ca_pem = slurp(pki.ca_pem_path);
    return pki;
}

Signer::Signer(unsigned char seed_byte) {
    // A repeated call returns 1, so several signers can be made; only a negative result is a
    // failure.
    if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
    unsigned char seed[crypto_sign_SEEDBYTES];
    // Seed byte 1 gives the bytes 1 to 32 and seed byte 2 gives 2 to 33, so each signer has the
    // same key in every run and the two keys differ.
    for (std::size_t i = 0; i < sizeof seed; ++i) seed[i] = static_cast<unsigned char>(seed_byte + i);
    crypto_sign_seed_keypair(public_key_, secret_key_, seed);
}

std::string Signer::public_key_base64() const {
    return update::encode_base64(std::string_view(reinterpret_cast<const char*>(public_key_), sizeof public_key_));
}

std::string Signer::sign(std::string_view message) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secret_key_);
    return std::string(reinterpret_cast<const char*>(sig), sizeof sig);
}

std::string Signer::envelope(std::string_view manifest_text) const {
    // The signature covers the context followed by the raw manifest text, not its Base64 form.
    const std::string signature = sign(std::string(update::signature_context) + std::string(manifest_text));
    return nlohmann::json{{"manifest", update::encode_base64(manifest_text)},
                          {"signature", update::encode_base64(signature)}}
        .dump();
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return update::hex_lower(hash);
}

UpdateService::UpdateService(const Pki& pki, const std::string& host)
    : server_(std::make_unique<httplib::SSLServer>(pki.cert_path.c_str(), pki.key_path.c_str())), host_(host) {
    if (!server_->is_valid()) throw std::runtime_error("the test HTTPS server did not start");
    server_->set_read_timeout(5, 0);
    server_->set_write_timeout(5, 0);
    port_ = server_->bind_to_any_port(host_);
    if (port_ <= 0) throw std::runtime_error("no port for the test HTTPS server");
}

void UpdateService::start() {
    // Listening blocks until stop() is called, hence the thread; connections are served on the
    // port bound earlier.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

UpdateService::~UpdateService() {
    server_->stop();
    // stop() makes the listening call return so that the join can finish. A service that was never
    // started has no thread to join.
    if (thread_.joinable()) thread_.join();
}

std::string UpdateService::origin() const { return fmt::format("https://{}:{}", host_, port_); }

// httplib reads the path as a regular expression, so a dot in it matches any character.
void UpdateService::get(const std::string& path, Handler handler) { server_->Get(path, std::move(handler)); }

} // namespace vantrel::test
