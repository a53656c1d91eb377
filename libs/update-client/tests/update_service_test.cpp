// Attacks and failures against a real HTTPS update service, each with the text the user sees.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <httplib.h>

#include "support/update_service.hpp"
#include "vantrel/update_client/client.hpp"
#include "vantrel/update_client/download.hpp"

namespace fs = std::filesystem;
using namespace vantrel::update;
using vantrel::test::Signer;
using nlohmann::json;

namespace {

// Used both as the manifest's file key and as the client's platform key, so a release offers a
// file for this client unless a case changes one of them.
constexpr const char* platform = "linux-x64";
const std::string installer = "installer bytes \x01\x02\x03 of the new release";

// The defaults describe a release that installs cleanly over version 0.2.2; a case overrides just
// the fields it is about.
struct Release {
    std::string version = "0.3.0";
    std::string product = "vantrelsuites";
    std::string file_key = platform;
    std::string url;    // empty: the case's own /setup.bin
    std::string sha256; // empty: the digest of `installer`
    // A size of 0 is taken literally, unlike an empty url or sha256, which manifest_text fills in.
    std::uint64_t size = installer.size();
};

// case_base is the origin plus the case's path prefix, so the default installer address lies on
// the same server as the manifest and under the same case.
std::string manifest_text(const Release& r, const std::string& case_base) {
    json file{{"url", r.url.empty() ? case_base + "/setup.bin" : r.url},
              {"sha256", r.sha256.empty() ? vantrel::test::sha256_hex(installer) : r.sha256},
              {"size", r.size}};
    return json{{"product", r.product}, {"version", r.version}, {"published", "2026-12-01"},
                {"notes", "Fixes."}, {"files", {{r.file_key, file}}}}
        .dump();
}

// Shared by the whole suite, since making keys and starting servers for each case would be slow.
// The second PKI and the second signer are sound in themselves but aren't what config_for gives
// the client.
struct Env {
    fs::path dir;
    vantrel::test::Pki pki;
    vantrel::test::Pki other_pki;
    Signer signer{1};
    Signer other_signer{2};
    std::unique_ptr<vantrel::test::UpdateService> service;
    std::unique_ptr<vantrel::test::UpdateService> website; // the product website, on 127.0.0.2
};
// Set only between SetUpTestSuite and TearDownTestSuite. The lambdas in the case list read it when
// they run, not when the list is built.
Env* env = nullptr;

void reply(httplib::Response& res, int status, const std::string& body, const char* type = "application/json") {
    res.status = status;
    res.set_content(body, type);
}
// The target may be a path on the same server or a whole address.
void redirect(httplib::Response& res, const std::string& to) {
    res.status = 302;
    res.set_header("Location", to);
}

// What a case's service does: it answers /v1/update (and anything else) under its own prefix.
struct Case {
    // Also the case's path prefix on the server and its download folder, so it must be unique and
    // fit for a URL.
    std::string name;
    // Runs once for each case, before the servers start, and registers the handlers under base.
    std::function<void(vantrel::test::UpdateService&, const std::string& base)> serve;
    // The text run_update must return, whether it reports success or the step that failed.
    std::string expected;
    std::function<void(UpdateConfig&)> adjust = {};
    bool prefix = false;    // the text varies after `expected`
    bool part_kept = false; // a transfer cut off keeps its part file for the next try to truncate
    std::string body = installer; // what the finished installer must hold
};

// The signed release answer, with the installer served beside it.
auto signed_release(Release r, std::string body = installer) {
    // The release and body are captured by value, and so is the envelope in the handlers, because
    // they are used on server threads after this function has returned. The envelope is signed at
    // registration, when the port is already known. As body is separate from the release, a case
    // can serve bytes that its signed size or digest doesn't match.
    return [r, body](vantrel::test::UpdateService& s, const std::string& base) {
        const std::string envelope = env->signer.envelope(manifest_text(r, s.origin() + base));
        s.get(base + "/v1/update", [envelope](const auto&, auto& res) { reply(res, 200, envelope); });
        s.get(base + "/setup.bin", [body](const auto&, auto& res) { reply(res, 200, body, "application/octet-stream"); });
    };
}
// The signed release, with its installer answered by `file`.
auto release_with_installer(vantrel::test::Handler file) {
    return [file](vantrel::test::UpdateService& s, const std::string& base) {
        // The default release is signed here, so whatever goes wrong in such a case comes from the
        // installer's answer and not from the manifest.
        const std::string envelope = env->signer.envelope(manifest_text({}, s.origin() + base));
        s.get(base + "/v1/update", [envelope](const auto&, auto& res) { reply(res, 200, envelope); });
        s.get(base + "/setup.bin", file);
    };
}
// Gives full control over the answer to the update check and registers no installer, so it suits
// cases that end before a download. The body is made once, at registration, from the origin and
// prefix.
auto answer(int status, std::function<std::string(const std::string& origin_base)> body, const char* type = "application/json") {
    return [status, body, type](vantrel::test::UpdateService& s, const std::string& base) {
        const std::string text = body(s.origin() + base);
        s.get(base + "/v1/update", [status, text, type](const auto&, auto& res) { reply(res, status, text, type); });
    };
}
// The release names an installer on the second server (127.0.0.2), which only counts as the
// website when the configuration says so.
void installer_on_the_website(vantrel::test::UpdateService& s, const std::string& base) {
    const std::string url = env->website->origin() + base + "/setup.bin";
    // The manifest comes from the service while the installer's address points at the other
    // server, so the two origins differ by host and port.
    const std::string envelope = env->signer.envelope(manifest_text({.url = url}, s.origin() + base));
    s.get(base + "/v1/update", [envelope](const auto&, auto& res) { reply(res, 200, envelope); });
    env->website->get(base + "/setup.bin", [](const auto&, auto& res) { reply(res, 200, installer); });
}
// Pairs a manifest and a signature that needn't belong together, which Signer::envelope can't do.
std::string envelope_json(const std::string& manifest_b64, const std::string& signature_b64) {
    return json{{"manifest", manifest_b64}, {"signature", signature_b64}}.dump();
}

const std::vector<Case>& cases() {
    // Built on first use and kept, so setup and the test loop work from the same list and each
    // name finds its own handlers.
    static const std::vector<Case> all = [] {
        std::vector<Case> c;
        // The service address gets two extra slashes, and the client must still ask for
        // /ok/v1/update, the path that has a handler.
        c.push_back({"ok", signed_release({}), "installed setup.bin",
                     [](UpdateConfig& cfg) { cfg.base_url += "//"; }});
        // The digest is the right one in capital letters, so the comparison of hex digits has to
        // ignore case.
        c.push_back({"upper-case-digest", signed_release({.sha256 = [] {
                         auto h = vantrel::test::sha256_hex(installer);
                         for (auto& ch : h) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                         return h;
                     }()}),
                     "installed setup.bin"});
        c.push_back({"channel",
                     [](auto& s, const std::string& base) {
                         const std::string envelope = env->signer.envelope(manifest_text({}, s.origin() + base));
                         s.get(base + "/v1/update", [envelope](const httplib::Request& req, auto& res) {
                             // Without channel=beta in the query the case would end with the 404
                             // text, so success proves that the channel was sent.
                             if (req.get_param_value("channel") == "beta") reply(res, 200, envelope);
                             else reply(res, 404, R"({"error":"no_release","message":"No such channel."})");
                         });
                         s.get(base + "/setup.bin", [](const auto&, auto& res) { reply(res, 200, installer); });
                     },
                     "installed setup.bin", [](UpdateConfig& cfg) { cfg.channel = "beta"; }});
        // Both requests are redirected once, the check by a bare path and the download by a whole
        // address. The installer keeps the name from the signed address, latest.bin, although its
        // bytes come from setup.bin.
        c.push_back({"redirects-within-the-service",
                     [](auto& s, const std::string& base) {
                         const std::string envelope =
                             env->signer.envelope(manifest_text({.url = s.origin() + base + "/latest.bin"}, s.origin() + base));
                         s.get(base + "/v1/update", [base](const auto&, auto& res) { redirect(res, base + "/release"); });
                         s.get(base + "/release", [envelope](const auto&, auto& res) { reply(res, 200, envelope); });
                         s.get(base + "/latest.bin", [o = s.origin(), base](const auto&, auto& res) {
                             redirect(res, o + base + "/files/setup.bin");
                         });
                         s.get(base + "/files/setup.bin", [](const auto&, auto& res) { reply(res, 200, installer); });
                     },
                     "installed latest.bin"});
        // The message of a JSON error body is shown to the user as it stands; the next case has a
        // body that isn't JSON, so its text falls back to the status number.
        c.push_back({"404-with-error-body",
                     answer(404, [](auto&) { return R"({"error":"no_release","message":"No release is available yet."})"; }),
                     "No release is available yet."});
        c.push_back({"500-with-html", answer(500, [](auto&) { return "<html><body>Oops</body></html>"; }, "text/html"),
                     "couldn't reach the update service: server returned HTTP 500"});
        c.push_back({"bad-base64",
                     answer(200, [](const std::string& b) {
                         auto e = json::parse(env->signer.envelope(manifest_text({}, b)));
                         auto m = e["manifest"].get<std::string>();
                         // '*' isn't in the Base64 alphabet, so decoding fails and the untouched
                         // signature is never the reason.
                         m.insert(8, "*");
                         return envelope_json(m, e["signature"]);
                     }),
                     "the update information is damaged"});
        c.push_back({"63-byte-signature",
                     answer(200, [](const std::string& b) {
                         const auto text = manifest_text({}, b);
                         auto sig = env->signer.sign(std::string(signature_context) + text);
                         // Valid Base64, but it decodes to 63 bytes where an Ed25519 signature has
                         // 64. A wrong length is reported as damage and not as a foreign
                         // signature.
                         return envelope_json(encode_base64(text), encode_base64(sig.substr(0, 63)));
                     }),
                     "the update information is damaged"});
        // The envelope is well formed and signed over the right bytes; only the key differs from
        // the one in the configuration.
        c.push_back({"signed-by-another-key",
                     answer(200, [](const std::string& b) { return env->other_signer.envelope(manifest_text({}, b)); }),
                     "the update information isn't signed by Halvorn, so it was ignored"});
        c.push_back({"invalid-key-point", signed_release({}),
                     "couldn't reach the update service: the built-in update key is invalid (not a valid Ed25519 point)",
                     [](UpdateConfig& cfg) { cfg.verifying_key = encode_base64(std::string(32, '\0')); }});
        // The 31 bytes decode without trouble, so it is the length check on the key that has to
        // refuse them.
        c.push_back({"key-of-wrong-length", signed_release({}),
                     "couldn't reach the update service: the built-in update key is invalid (31 bytes instead of 32)",
                     [](UpdateConfig& cfg) { cfg.verifying_key = encode_base64(std::string(31, 'k')); }});
        c.push_back({"tampered-manifest",
                     answer(200, [](const std::string& b) {
                         auto e = json::parse(env->signer.envelope(manifest_text({}, b)));
                         // The signature was made for the 0.3.0 text and is sent with a manifest
                         // that says 9.0.0. The version would count as newer, so only the
                         // signature check stands in the way.
                         return envelope_json(encode_base64(manifest_text({.version = "9.0.0"}, b)), e["signature"]);
                     }),
                     "the update information isn't signed by Halvorn, so it was ignored"});
        // The signature is correct, so this gets past the signature check and fails on the shape
        // of the JSON: an array where an object is expected.
        c.push_back({"unreadable-signed-manifest", answer(200, [](auto&) { return env->signer.envelope("[1, 2]"); }),
                     "unreadable update information (expected a JSON object)"});
        c.push_back({"another-product", signed_release({.product = "othersuite"}),
                     "the update is for othersuite, not this product"});
        c.push_back({"older-version", signed_release({.version = "0.2.1"}), "release 0.2.1 isn't newer than 0.2.2"});
        c.push_back({"equal-version", signed_release({.version = "v0.2.2.0"}), "release v0.2.2.0 isn't newer than 0.2.2"});
        // The release is newer and correctly signed, but its only file is under another platform's
        // key.
        c.push_back({"missing-platform-key", signed_release({.file_key = "windows-x64"}),
                     "release 0.3.0 has no installer for linux-x64"});
        // The release promises 38 bytes and 37 arrive, in a complete answer, so this isn't a
        // broken transfer but a mismatch with the release.
        c.push_back({"download-one-byte-short", signed_release({}, installer.substr(1)),
                     "the download didn't match the signed release, so it was discarded"});
        // One byte more than promised has a text of its own, apart from the mismatch of a short or
        // altered file.
        c.push_back({"download-one-byte-long", signed_release({}, installer + "!"),
                     "the download is larger than the release says"});
        // The size is right and the digest is well-formed hex, which leaves the digest comparison
        // as the only check that can fail.
        c.push_back({"wrong-digest", signed_release({.sha256 = std::string(64, 'a')}),
                     "the download didn't match the signed release, so it was discarded"});
        // Nothing has to listen on port 1, because the target is refused before a connection is
        // tried. The text names the address, as https_get words it.
        c.push_back({"api-redirect-to-another-origin",
                     [](auto& s, const std::string& base) {
                         s.get(base + "/v1/update", [](const auto&, auto& res) { redirect(res, "https://127.0.0.2:1/elsewhere"); });
                     },
                     "couldn't reach the update service: redirected to another site (https://127.0.0.2:1/elsewhere)"});
        // The same refusal during the download gets a different text, without the address.
        c.push_back({"download-redirect-to-another-origin",
                     release_with_installer([](const auto&, auto& res) { redirect(res, "https://127.0.0.2:1/setup.bin"); }),
                     "the update isn't hosted by Halvorn"});
        c.push_back({"installer-on-another-port", signed_release({.url = "https://127.0.0.1:1/setup.bin"}),
                     "the update isn't hosted by Halvorn"});
        c.push_back({"installer-over-http", signed_release({.url = "http://127.0.0.1/setup.bin"}),
                     "the update isn't hosted by Halvorn"});
        // This address has no port and so means 443, which isn't the service's origin either. The
        // expected text therefore also shows that the file name is checked before the origin.
        c.push_back({"installer-without-file-name", signed_release({.url = "https://127.0.0.1/files/"}),
                     "the update has no file name"});
        c.push_back({"hidden-installer-name", signed_release({.url = "https://127.0.0.1/.hidden.exe"}),
                     "the update has no file name"});
        c.push_back({"control-character-in-name", signed_release({.url = "https://127.0.0.1/set\nup.bin"}),
                     "the update has no file name"});
        // The server keeps its certificate and the client is given the other CA, so verification
        // fails during the handshake, before any request is sent.
        c.push_back({"server-certificate-from-another-ca", signed_release({}),
                     "couldn't reach the update service: SSL certificate problem: unable to get local issuer certificate",
                     [](UpdateConfig& cfg) { cfg.ca_pem = env->other_pki.ca_pem; }});
        // Both values are the same, so the repeat is refused even where it changes nothing.
        c.push_back({"duplicate-envelope-key",
                     answer(200, [](auto&) { return R"({"manifest": "e30=", "manifest": "e30=", "signature": ""})"; }),
                     "couldn't reach the update service: Failed to read JSON: the key \"manifest\" is given twice"});
        // 1048577 bytes, one over the limit of 1048576.
        c.push_back({"answer-over-one-mib", answer(200, [](auto&) { return std::string((1 << 20) + 1, ' '); }),
                     "couldn't reach the update service: the answer is larger than 1048576 bytes"});
        c.push_back({"download-refused-with-error-body",
                     release_with_installer([](const auto&, auto& res) {
                         // An error body from the installer's address is read for its message just
                         // as one from the update check is.
                         reply(res, 410, R"({"error":"withdrawn","message":"This installer was withdrawn."})");
                     }),
                     "This installer was withdrawn."});
        c.push_back({"download-error-body-over-one-mib",
                     release_with_installer([](const auto&, auto& res) {
                         // An error body for a download is held to the limit of 1 MiB for answers
                         // and not to the installer's size, so the text is about the answer and
                         // not the release.
                         reply(res, 500, std::string((1 << 20) + 1, 'x'), "text/plain");
                     }),
                     "couldn't reach the update service: the answer is larger than 1048576 bytes"});
        // A size of 0 with the digest of no bytes is a valid release: the file must still be
        // created and installed. The empty braces leave adjust unset, and the last argument is the
        // empty content expected on disk.
        c.push_back({"empty-installer", signed_release({.sha256 = vantrel::test::sha256_hex(""), .size = 0}, ""),
                     "installed setup.bin", {}, false, false, ""});
        // The configured website ends in a slash, which must not keep it from matching the
        // installer's origin.
        c.push_back({"installer-on-the-website",
                     installer_on_the_website,
                     "installed setup.bin", [](UpdateConfig& cfg) { cfg.website = env->website->origin() + "/"; }});
        // Served exactly as the case before; without the adjustment the second server isn't the
        // website, so its installer is refused.
        c.push_back({"installer-on-a-host-that-is-not-the-website",
                     installer_on_the_website,
                     "the update isn't hosted by Halvorn"});
        // Replacing the first five characters turns https into http. The refusal comes from
        // libcurl's protocol list, so no plain request goes out.
        c.push_back({"service-over-http", signed_release({}),
                     "couldn't reach the update service: Protocol \"http\" not supported or disabled in libcurl",
                     [](UpdateConfig& cfg) { cfg.base_url.replace(0, 5, "http"); }});
        c.push_back({"no-service-address", signed_release({}),
                     "couldn't reach the update service: URL using bad/illegal format or missing URL",
                     [](UpdateConfig& cfg) { cfg.base_url.clear(); }});
        // The handler answers after 2.5 s against a limit of 1 s. Only the start of the text is
        // compared because libcurl appends the measured time.
        c.push_back({"answer-stalls-past-the-time-limit",
                     [](auto& s, const std::string& base) {
                         s.get(base + "/v1/update", [](const auto&, auto& res) {
                             std::this_thread::sleep_for(std::chrono::milliseconds(2500));
                             reply(res, 200, "{}");
                         });
                     },
                     "couldn't reach the update service: Operation timed out after ",
                     [](UpdateConfig& cfg) { cfg.api_limits.total = std::chrono::seconds(1); }, true});
        c.push_back({"download-stalls",
                     release_with_installer([](const auto&, httplib::Response& res) {
                         // One byte, then silence longer than the read limit.
                         res.set_content_provider(installer.size(), "application/octet-stream",
                                                  [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                                      // Returning true makes the server ask again, now
                                                      // with offset 1, and that call goes silent.
                                                      if (offset == 0) return sink.write(installer.data(), 1);
                                                      std::this_thread::sleep_for(std::chrono::milliseconds(5000));
                                                      // Ends the transfer after the sleep, so that the
                                                      // server's worker thread is free again; by then the
                                                      // client has given up.
                                                      return false;
                                                  });
                     }),
                     "the download stopped (Operation too slow. Less than 1 bytes/sec transferred the last 1 seconds)",
                     [](UpdateConfig& cfg) { cfg.download_limits.read_stall = std::chrono::seconds(1); }, false, true});
        // The status had arrived with the head, so the failure is reported as a stopped download
        // and not as an unreachable service. No byte of the body came, and unlike the case above
        // no part file may remain.
        c.push_back({"download-stalls-before-its-first-byte",
                     release_with_installer([](const auto&, httplib::Response& res) {
                         // The head of the answer, then silence longer than the read limit.
                         res.set_content_provider(installer.size(), "application/octet-stream",
                                                  [](std::size_t, std::size_t, httplib::DataSink&) {
                                                      std::this_thread::sleep_for(std::chrono::milliseconds(5000));
                                                      return false;
                                                  });
                     }),
                     "the download stopped (", [](UpdateConfig& cfg) { cfg.download_limits.read_stall = std::chrono::seconds(1); },
                     true});
        // The head with 503 and one byte arrive, then the 1 s limit passes. https_get passes on
        // the status it had already seen, so the text names HTTP 503 instead of a timeout.
        c.push_back({"refusal-whose-body-stalls",
                     [](auto& s, const std::string& base) {
                         s.get(base + "/v1/update", [](const auto&, httplib::Response& res) {
                             res.status = 503;
                             res.set_content_provider(64, "application/json",
                                                      [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                                          sink.write("{", 1);
                                                          std::this_thread::sleep_for(std::chrono::milliseconds(3000));
                                                          return false;
                                                      });
                         });
                     },
                     "couldn't reach the update service: server returned HTTP 503",
                     [](UpdateConfig& cfg) { cfg.api_limits.total = std::chrono::seconds(1); }});
        return c;
    }();
    return all;
}

class UpdateServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        env = new Env;
        env->dir = vantrel::test::make_temp_dir("update-service");
        env->pki = vantrel::test::make_pki(env->dir, "service");
        env->other_pki = vantrel::test::make_pki(env->dir, "other");
        env->service = std::make_unique<vantrel::test::UpdateService>(env->pki);
        env->website = std::make_unique<vantrel::test::UpdateService>(env->pki, "127.0.0.2");
        // Both servers must exist by now, because the cases put their origins into signed
        // manifests and some register handlers on the website. All registration has to be done
        // before either server starts.
        for (const auto& c : cases()) c.serve(*env->service, "/" + c.name);
        env->service->start();
        env->website->start();
    }
    static void TearDownTestSuite() {
        // Each reset stops a server and joins its thread, so no listening thread is left when the
        // directory and env go away.
        env->service.reset();
        env->website.reset();
        fs::remove_all(env->dir);
        delete env;
        env = nullptr;
    }
};

// A configuration with which the default release installs; a case's adjust then changes one thing
// in it.
UpdateConfig config_for(const std::string& case_name) {
    UpdateConfig cfg;
    cfg.base_url = env->service->origin() + "/" + case_name;
    cfg.ca_pem = env->pki.ca_pem;
    cfg.verifying_key = env->signer.public_key_base64();
    cfg.product_id = "vantrelsuites";
    // Names ending in .invalid are reserved and never resolve, so a website plays a part only
    // where a case sets one.
    cfg.website = "https://vantrel.example.invalid";
    cfg.platform_key = platform;
    cfg.current_version = "0.2.2";
    return cfg;
}

// The whole road of an update: check, choose the file, download and verify.
std::string run_update(const UpdateConfig& config, const fs::path& folder, const std::string& body = installer) {
    UpdateClient client(config);
    auto manifest = fetch_manifest(client);
    if (!manifest) return client_error_text(manifest.error());
    auto file = offered_file(*manifest, config.current_version, config.platform_key);
    if (!file) return file.error();
    auto path = download_update(client, *file, folder, {});
    if (!path) return path.error();
    std::ifstream in(*path, std::ios::binary);
    // Compares the file with the expected bytes directly, independent of the digest check made by
    // the download.
    if (std::string(std::istreambuf_iterator<char>(in), {}) != body) return "the installer's bytes differ";
    // Checks the finished file against the release once more, as it lies on disk.
    if (auto again = verify_installer(*path, *file); !again) return again.error();
    return "installed " + path->filename().string();
}

TEST_F(UpdateServiceTest, AttacksAndFailuresEachGiveTheirText) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        auto cfg = config_for(c.name);
        if (c.adjust) c.adjust(cfg);
        // The folder isn't created here, so a download has to make it, parents included. One
        // folder per case keeps leftovers from reaching another case.
        const fs::path folder = env->dir / "downloads" / c.name / "updates";
        const std::string got = run_update(cfg, folder, c.body);
        if (c.prefix) EXPECT_TRUE(got.starts_with(c.expected)) << got;
        else EXPECT_EQ(got, c.expected);
        // Nothing half-downloaded stays behind.
        std::error_code ec;
        bool part_left = false;
        // A case that ended before its download has no folder; the error code then makes the loop
        // empty where the other constructor would throw.
        for (const auto& entry : fs::directory_iterator(folder, ec)) part_left = part_left || entry.path().extension() == ".part";
        EXPECT_EQ(part_left, c.part_kept);
    }
}

// run_update compares the bytes of the result, so success means that the old content was replaced
// and not merely found under the right name.
TEST_F(UpdateServiceTest, ReplacesAnEarlierInstallerOfTheSameName) {
    const fs::path folder = env->dir / "replace";
    fs::create_directories(folder);
    std::ofstream(folder / "setup.bin") << "old installer";
    EXPECT_EQ(run_update(config_for("ok"), folder), "installed setup.bin");
}

// Two home windows downloading the same release must not write into one file.
TEST_F(UpdateServiceTest, ADownloadRunningElsewhereIsLeftAlone) {
    const fs::path folder = env->dir / "busy";
    fs::create_directories(folder);
    const fs::path part = folder / "setup.bin.part";
    std::ofstream(part) << "half of another download";
    // A flock lock belongs to the open file, so a second open of the same path conflicts with it
    // even within this process; that lets one process play both downloads.
    const int other = ::open(part.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(run_update(config_for("ok"), folder), "another download of this update is running");
    std::ifstream in(part, std::ios::binary);
    // The content must survive, which means the lock has to be tried before the part file is
    // truncated.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "half of another download");
    EXPECT_FALSE(fs::exists(folder / "setup.bin"));
    ::close(other);
    // Closing the only descriptor released the lock. The leftover part file alone is no obstacle,
    // and it is gone once the installer is in place.
    EXPECT_EQ(run_update(config_for("ok"), folder), "installed setup.bin");
    EXPECT_FALSE(fs::exists(part));
}

TEST_F(UpdateServiceTest, ProgressFollowsEveryReadThatReturnedBytes) {
    UpdateClient client(config_for("ok"));
    auto manifest = fetch_manifest(client);
    ASSERT_TRUE(manifest);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    // Takes the file straight from the manifest, without the version check of offered_file; at()
    // throws if the platform is absent.
    auto path = download_update(client, manifest->files.at(platform), env->dir / "progress",
                                [&](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); });
    ASSERT_TRUE(path) << path.error();
    ASSERT_FALSE(calls.empty());
    // The installer has 38 bytes, far below a MiB, yet the last call must be (38, 38): the
    // callback is told of the end however small the file is.
    EXPECT_EQ(calls.back(), std::make_pair(std::uint64_t(installer.size()), std::uint64_t(installer.size())));
}

} // namespace
