#pragma once
// A real HTTPS update service on 127.0.0.1 for the tests: a throwaway CA and server certificate made
// with the openssl command, releases signed with a key from a fixed seed.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "vantrel/test/temp_dir.hpp"

namespace httplib {
class SSLServer;
struct Request;
struct Response;
} // namespace httplib

namespace vantrel::test {

// A CA and a server certificate for 127.0.0.1, 127.0.0.2 and localhost.
struct Pki {
    std::filesystem::path ca_pem_path;
    std::filesystem::path cert_path;
    std::filesystem::path key_path;
    std::string ca_pem;
};
Pki make_pki(const std::filesystem::path& dir, std::string_view name);

// An Ed25519 key from a fixed seed.
class Signer {
public:
    explicit Signer(unsigned char seed_byte);
    std::string public_key_base64() const;
    std::string sign(std::string_view message) const; // 64 raw bytes
    // The service's answer for a manifest text: its Base64 and the signature over context + text.
    std::string envelope(std::string_view manifest_text) const;

private:
    unsigned char public_key_[32];
    unsigned char secret_key_[64];
};

std::string sha256_hex(std::string_view bytes);

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

class UpdateService {
public:
    explicit UpdateService(const Pki& pki, const std::string& host = "127.0.0.1");
    ~UpdateService();
    UpdateService(const UpdateService&) = delete;
    UpdateService& operator=(const UpdateService&) = delete;

    int port() const { return port_; }
    std::string origin() const; // https://{host}:{port}
    // Handlers are added before start().
    void get(const std::string& path, Handler handler);
    void start();

private:
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    std::string host_;
    int port_ = 0;
};

} // namespace vantrel::test
