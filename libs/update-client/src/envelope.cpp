/*
 * Turns the service's JSON records into structs and decides whether a release can be believed and
 * is of use here. An answer goes through parse_envelope, which leaves both fields in Base64, then
 * verify_envelope, which decodes them, checks the signature and only then parses the manifest.
 * offered_file picks this computer's installer from the result. Errors travel up as text, and the
 * first one found ends the reading.
 */
#include "vantrel/update_client/envelope.hpp"

#include <algorithm>

#include <sodium.h>

#include <fmt/format.h>

#include "vantrel/update_client/strict_json.hpp"
#include "vantrel/update_client/versions.hpp"

namespace vantrel::update {
namespace {

using nlohmann::json;

// The result is a view into the caller's text, empty when there is nothing but white space.
std::string_view trim_space(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// The static makes the library start once, even with several threads calling. sodium_init returns
// 1 when it was started before, so both 0 and 1 count as ready.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Keeps the parser's default of refusing repeated keys, so each record built on this has one
// reading.
std::expected<json, std::string> read_object(std::string_view text) {
    auto value = parse_strict_json(text);
    if (!value) return std::unexpected(value.error());
    if (!value->is_object()) return std::unexpected("expected a JSON object");
    return value;
}

// A field holding null is present but not a string, so it gets the second message.
std::expected<std::string, std::string> required_string(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return std::unexpected(fmt::format("missing field `{}`", key));
    if (!it->is_string()) return std::unexpected(fmt::format("field `{}` is not a string", key));
    return it->get<std::string>();
}

std::expected<UpdateFile, std::string> read_update_file(const std::string& key, const json& value) {
    if (!value.is_object()) return std::unexpected(fmt::format("file `{}` is not an object", key));
    UpdateFile file;
    auto url = required_string(value, "url");
    if (!url) return std::unexpected(url.error());
    auto sha = required_string(value, "sha256");
    if (!sha) return std::unexpected(sha.error());
    auto size = value.find("size");
    if (size == value.end()) return std::unexpected("missing field `size`");
    // Holds only for a number stored as unsigned, so -1, 5.0 and "5" are all refused and the get
    // below loses nothing.
    if (!size->is_number_unsigned()) return std::unexpected("field `size` is not an integer from 0 to 2^64 - 1");
    file.url = std::move(*url);
    file.sha256 = std::move(*sha);
    file.size = size->get<std::uint64_t>();
    return file;
}

} // namespace

std::expected<std::vector<unsigned char>, std::string> decode_base64(std::string_view text) {
    if (!sodium_ready()) return std::unexpected("the crypto library did not start");
    text = trim_space(text);
    // The library's decoder takes bytes of 0x80 and above for alphabet characters; only the
    // alphabet and the padding may pass.
    const auto in_alphabet = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
               c == '=';
    };
    if (!std::all_of(text.begin(), text.end(), in_alphabet)) return std::unexpected("invalid Base64");
    // Four characters give three bytes, and the extra 3 cover a remainder and keep the buffer from
    // being empty. The 44 characters of a key give 11 * 3 + 3 = 36 bytes of room for 32.
    std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
    std::size_t len = 0;
    const char* end = nullptr;
    // With an end pointer given, the decoder may report success although it stopped early, so the
    // end must be compared as well: in "QUJD=" it stops before the needless "=". The null argument
    // means that no characters are skipped.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::unexpected("invalid Base64");
    out.resize(len);
    return out;
}

std::string encode_base64(std::string_view bytes) {
    (void)sodium_ready();
    // The length includes a terminating NUL: 3 bytes need 4 characters and so 5 places. The
    // library aborts the program when the buffer is too short.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

std::expected<VerifyingKey, std::string> decode_verifying_key(std::string_view base64) {
    auto bytes = decode_base64(base64);
    if (!bytes) return std::unexpected(bytes.error());
    // The length must be settled first, since the point check reads 32 bytes whatever the vector
    // holds, and the copy below fills an array of just that size.
    if (bytes->size() != crypto_sign_PUBLICKEYBYTES)
        return std::unexpected(fmt::format("{} bytes instead of 32", bytes->size()));
    // Refuses 32 bytes that are no usable key at once, so that a wrong built-in key is reported as
    // such and not as a bad signature.
    if (crypto_core_ed25519_is_valid_point(bytes->data()) != 1) return std::unexpected("not a valid Ed25519 point");
    VerifyingKey key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

std::expected<Envelope, std::string> parse_envelope(std::string_view text) {
    auto object = read_object(text);
    if (!object) return std::unexpected(object.error());
    auto manifest = required_string(*object, "manifest");
    if (!manifest) return std::unexpected(manifest.error());
    auto signature = required_string(*object, "signature");
    if (!signature) return std::unexpected(signature.error());
    return Envelope{std::move(*manifest), std::move(*signature)};
}

// Both fields are required; when either is missing, map_http_error falls back to showing the HTTP
// status.
std::expected<ErrorBody, std::string> parse_error_body(std::string_view text) {
    auto object = read_object(text);
    if (!object) return std::unexpected(object.error());
    auto error = required_string(*object, "error");
    if (!error) return std::unexpected(error.error());
    auto message = required_string(*object, "message");
    if (!message) return std::unexpected(message.error());
    return ErrorBody{std::move(*error), std::move(*message)};
}

std::expected<Manifest, std::string> parse_manifest(std::string_view text) {
    auto object = read_object(text);
    if (!object) return std::unexpected(object.error());
    Manifest m;
    // Each pair joins a member's address to its JSON key, so the three required texts share one
    // check and are read in this order.
    for (auto [field, key] : {std::pair{&m.product, "product"}, {&m.version, "version"}, {&m.published, "published"}}) {
        auto value = required_string(*object, key);
        if (!value) return std::unexpected(value.error());
        *field = std::move(*value);
    }
    // May be left out, which leaves the notes empty, but when present it must be a string.
    if (object->contains("notes")) {
        auto notes = required_string(*object, "notes");
        if (!notes) return std::unexpected(notes.error());
        m.notes = std::move(*notes);
    }
    auto files = object->find("files");
    if (files == object->end()) return std::unexpected("missing field `files`");
    if (!files->is_object()) return std::unexpected("field `files` is not an object");
    // One malformed entry refuses the whole manifest, even if it is for another platform. An empty
    // object passes here, and offered_file then finds no installer.
    for (const auto& [key, value] : files->items()) {
        auto file = read_update_file(key, value);
        if (!file) return std::unexpected(file.error());
        m.files.emplace(key, std::move(*file));
    }
    return m;
}

// Nothing from the manifest is interpreted until its signature has been checked, so the parse and
// product messages below can only concern signed content.
std::expected<Manifest, std::string> verify_envelope(const Envelope& envelope, const VerifyingKey& key,
                                                     std::string_view product_id) {
    const std::string damaged = "the update information is damaged";
    auto manifest = decode_base64(envelope.manifest);
    if (!manifest) return std::unexpected(damaged);
    auto signature = decode_base64(envelope.signature);
    // The verifying call takes no signature length and reads 64 bytes, so a shorter one must be
    // stopped here.
    if (!signature || signature->size() != crypto_sign_BYTES) return std::unexpected(damaged);
    // The signature covers the context followed by the decoded manifest bytes, not their Base64
    // text. A signature made with the same key over the bare manifest does not pass.
    std::vector<unsigned char> message(signature_context.begin(), signature_context.end());
    message.insert(message.end(), manifest->begin(), manifest->end());
    if (crypto_sign_verify_detached(signature->data(), message.data(), message.size(), key.data()) != 0)
        return std::unexpected(std::string("the update information isn't signed by Halvorn, so it was ignored"));
    // Parses the very bytes that were verified, so what is read cannot differ from what was
    // signed.
    auto parsed = parse_manifest(std::string_view(reinterpret_cast<const char*>(manifest->data()), manifest->size()));
    if (!parsed) return std::unexpected(fmt::format("unreadable update information ({})", parsed.error()));
    // A correctly signed release of another product is refused here; the names must match byte for
    // byte.
    if (parsed->product != product_id)
        return std::unexpected(fmt::format("the update is for {}, not this product", parsed->product));
    return parsed;
}

std::expected<UpdateFile, std::string> offered_file(const Manifest& manifest, std::string_view current_version,
                                                    std::string_view platform_key) {
    // Equal versions are refused too: 1.2 and 1.2.0 count as the same once the shorter is padded,
    // and 1.9 is lower than 1.10 because parts compare as numbers.
    if (!is_newer(manifest.version, current_version))
        return std::unexpected(fmt::format("release {} isn't newer than {}", manifest.version, current_version));
    // The key must match exactly; no other platform's installer is tried in its place.
    auto it = manifest.files.find(std::string(platform_key));
    if (it == manifest.files.end())
        return std::unexpected(fmt::format("release {} has no installer for {}", manifest.version, platform_key));
    return it->second;
}

// Asks offered_file and drops the reason, so the two can't disagree.
bool offers_update(const Manifest& manifest, std::string_view current_version, std::string_view platform_key) {
    return offered_file(manifest, current_version, platform_key).has_value();
}

} // namespace vantrel::update
