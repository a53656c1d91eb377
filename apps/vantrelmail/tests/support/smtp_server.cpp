/*
 * Runs aiosmtpd in a child Python process and reads back the mail it accepted. The constructor
 * prepares certificates, script, mail folder and ports before starting the child, because the
 * script expects them all at start-up. The script creates an empty ready file once its three
 * listeners are up, and the constructor waits for it. If that wait runs out nothing is thrown, so
 * callers have to look at ready(). Mail comes back as JSON files that received() parses.
 */
#include "support/smtp_server.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vantrel::mail::testing {
namespace {

// Arguments are read by position, so their order must match the list in the constructor. A message
// is written under a .tmp name and then renamed, so a reader never meets half a file. The second
// listener sets auth_require_tls=False because its TLS comes with the connection and not from
// STARTTLS.
const char* script = R"PY(
import json, os, ssl, sys, time
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

outdir, cert, key, user, password, p_starttls, p_tls, p_noauth, ready = sys.argv[1:10]

class Handler:
    async def handle_DATA(self, server, session, envelope):
        path = os.path.join(outdir, "msg-%d.json" % time.time_ns())
        with open(path + ".tmp", "w") as f:
            json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos,
                       "data": envelope.content.decode("utf-8", "replace")}, f)
        os.rename(path + ".tmp", path)
        return "250 OK"

def check(server, session, envelope, mechanism, auth_data):
    if isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user \
            and auth_data.password.decode() == password:
        return AuthResult(success=True)
    return AuthResult(success=False, handled=False)

ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
ctx.load_cert_chain(cert, key)
# The default 5 s start-up limit is too short on a loaded machine.
slow = dict(ready_timeout=30.0)
servers = [
    Controller(Handler(), hostname="127.0.0.1", port=int(p_starttls), tls_context=ctx,
               require_starttls=True, authenticator=check, auth_required=True, **slow),
    Controller(Handler(), hostname="127.0.0.1", port=int(p_tls), ssl_context=ctx,
               authenticator=check, auth_required=True, auth_require_tls=False, **slow),
    Controller(Handler(), hostname="127.0.0.1", port=int(p_noauth), tls_context=ctx,
               require_starttls=True, auth_exclude_mechanism=["LOGIN", "PLAIN"], **slow),
]
for s in servers:
    s.start()
open(ready, "w").close()
while True:
    time.sleep(1)
)PY";

} // namespace

SmtpServer::SmtpServer(std::string login, std::string secret) : login_(std::move(login)), secret_(std::move(secret)) {
    ca_ = make_test_ca(dir_.path);
    write_text(dir_.path / "smtpd.py", script);
    std::filesystem::create_directory(dir_.path / "mail");
    starttls_port_ = free_port();
    tls_port_ = free_port();
    noauth_port_ = free_port();
    auto ready_file = dir_.path / "ready";
    // The child's output and errors go to smtpd.log, the place to look when ready() is false.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", (dir_.path / "smtpd.py").string(), (dir_.path / "mail").string(),
                                 ca_.server_cert.string(), ca_.server_key.string(), login_, secret_,
                                 std::to_string(starttls_port_), std::to_string(tls_port_),
                                 std::to_string(noauth_port_), ready_file.string()},
        dir_.path / "smtpd.log");
    ready_ = wait_until([&] { return std::filesystem::exists(ready_file); }, std::chrono::milliseconds(30000));
}

// Ends the child while its folder still exists; the members, and the folder with them, are
// destroyed afterwards.
SmtpServer::~SmtpServer() { process_.reset(); }

// Returns what has been accepted so far without waiting for more.
std::vector<ReceivedMail> SmtpServer::received() const {
    std::vector<std::filesystem::path> files;
    // A file still being written ends in ".json.tmp", whose extension is ".tmp", so it is skipped.
    for (const auto& e : std::filesystem::directory_iterator(dir_.path / "mail"))
        if (e.path().extension() == ".json") files.push_back(e.path());
    // The names hold a nanosecond time with the same number of digits, so sorting by name gives
    // the order of arrival.
    std::sort(files.begin(), files.end());
    std::vector<ReceivedMail> out;
    for (const auto& f : files) {
        auto j = nlohmann::json::parse(read_text(f));
        out.push_back({j["from"], j["to"].get<std::vector<std::string>>(), j["data"]});
    }
    return out;
}

} // namespace vantrel::mail::testing
