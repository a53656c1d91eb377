// Credentials in the desktop's Secret Service through libsecret.
#include "vantrel/credentials.hpp"

#include <libsecret/secret.h>

#include <string>

namespace vantrel {
namespace {

const SecretSchema* credential_schema() {
    // Static, so the returned pointer stays valid for the life of the program. The entry with the
    // null name ends the attribute list.
    static const SecretSchema schema = {
        "org.freedesktop.Secret.Generic",
        SECRET_SCHEMA_NONE,
        {
            {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// Takes over the error: the message is copied before the error is freed, so the caller must not
// use the pointer again. The fallback covers a null error or one without a message.
std::string take_error(GError* error, const char* fallback) {
    std::string text = error && error->message ? error->message : fallback;
    if (error) g_error_free(error);
    return text;
}

class SecretServiceBackend final : public CredentialBackend {
public:
    std::expected<std::optional<std::string>, std::string> read(std::string_view target) override {
        const std::string t(target);
        GError* error = nullptr;
        // The attribute pairs are variable arguments and need the closing nullptr. Only the target
        // is given, so an entry is found without knowing its user.
        gchar* secret = secret_password_lookup_sync(credential_schema(), nullptr, &error, "target", t.c_str(), nullptr);
        if (error) return std::unexpected(take_error(error, "the credential store failed"));
        // No secret and no error means there is no such entry, which is a successful answer with
        // an empty optional rather than a failure.
        if (!secret) return std::optional<std::string>();
        std::string value(secret);
        // Memory from libsecret has to go back through its own free function, which also clears
        // it. The copy in value is an ordinary string.
        secret_password_free(secret);
        return std::optional<std::string>(std::move(value));
    }

    std::expected<void, std::string> remove(std::string_view target) override {
        const std::string t(target);
        GError* error = nullptr;
        // The call returns false when nothing matched. That result is left aside and only error
        // counts, so removing a missing entry succeeds.
        secret_password_clear_sync(credential_schema(), nullptr, &error, "target", t.c_str(), nullptr);
        if (error) return std::unexpected(take_error(error, "the credential store failed"));
        return {};
    }

protected:
    std::expected<void, std::string> write_entry(const Credential& c) override {
        GError* error = nullptr;
        // The label is what a password manager shows for the item; lookups use the attributes, not
        // this text.
        const std::string label = c.comment.empty() ? c.target : c.comment;
        // The same attributes replace an existing item, so a target has at most one entry.
        const gboolean ok = secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       c.secret.c_str(), nullptr, &error, "target", c.target.c_str(),
                                                       "user", c.user.c_str(), nullptr);
        // A false result may come without an error set, and take_error then uses the fallback
        // text.
        if (error || !ok) return std::unexpected(take_error(error, "the credential store refused the entry"));
        return {};
    }
};

} // namespace

std::shared_ptr<CredentialBackend> secret_service_backend() {
    return std::make_shared<SecretServiceBackend>();
}

} // namespace vantrel
