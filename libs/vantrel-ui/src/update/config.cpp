/*
 * Gathers what the update client needs into one UpdateConfig: the service address, product id and
 * website from the brand, the certificate and verifying key built in here, and the channel from
 * the environment or the preferences file. The brand is fixed for the run, but the channel is
 * looked up again on each call.
 */
#include "vantrel/update/config.hpp"

#include <cstdlib>

#include "vantrel/brand.hpp"
#include "vantrel/settings.hpp"
#include "vantrel/update/prefs.hpp"
#include "vantrel/update_client/versions.hpp"
#include "vantrel/utf8.hpp"

namespace vantrel::update {
namespace {

// Public values: the update service's own root certificate and release verifying key.
constexpr std::string_view ca_pem = R"(-----BEGIN CERTIFICATE-----
MIIB3DCCAYGgAwIBAgIUW9E/QLMiqG18XveES6vwZNYjkSgwCgYIKoZIzj0EAwIw
OzEVMBMGA1UECgwMSGFsdm9ybiBMYWJzMSIwIAYDVQQDDBlWYW50cmVsU3VpdGVz
IFVwZGF0ZSBSb290MB4XDTI2MTIyMTIwMTI0N1oXDTM2MTIxODIwMTI0N1owOzEV
MBMGA1UECgwMSGFsdm9ybiBMYWJzMSIwIAYDVQQDDBlWYW50cmVsU3VpdGVzIFVw
ZGF0ZSBSb290MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEvdYQzNW21/yl1SZc
9pmnbRArclFBwcuLWuL5DSnd2ESBxDoyjyXHtFQBeb77nBXDiJkC92fAvynHXBh0
kgMSLqNjMGEwHQYDVR0OBBYEFPzXnkCYEMaYUZKxf9bCMORNHNbCMB8GA1UdIwQY
MBaAFPzXnkCYEMaYUZKxf9bCMORNHNbCMA8GA1UdEwEB/wQFMAMBAf8wDgYDVR0P
AQH/BAQDAgEGMAoGCCqGSM49BAMCA0kAMEYCIQDg3Wpgg+Nx2ElFGNYUJ2cOxE6Y
gNk5cSkGyPmJzvk9DAIhANkhH5CFeUb6BejnWbmuK6IbO630cWSQhYXJxeyHixNd
-----END CERTIFICATE-----
)";

constexpr std::string_view verifying_key = "ISfV/rIO8es164kLxlqWSSljS5xCBpFKIJwKEzKDXlY=";

} // namespace

std::string_view builtin_ca_pem() { return ca_pem; }
std::string_view builtin_verifying_key() { return verifying_key; }

std::optional<std::string> update_channel() {
    std::optional<std::string> env;
    // A value that is not valid UTF-8 is treated as unset, so the preferences file is consulted
    // instead.
    if (const char* value = std::getenv("VANTREL_UPDATE_CHANNEL"); value && utf8::is_valid(value)) env = value;
    std::optional<std::string> file;
    if (!env) {
        // With no settings folder `file` stays empty, and pick_channel then decides without either
        // source. The folder is only read, not created.
        if (auto folder = config_dir()) file = read_small_file(*folder / prefs_file_name);
    }
    return pick_channel(env, file);
}

UpdateConfig update_config() {
    const auto& product = brand().product;
    UpdateConfig config;
    // The update service is reached at the brand's license_server, so changing that field moves
    // updates as well.
    config.base_url = product.license_server;
    config.ca_pem = std::string(builtin_ca_pem());
    config.verifying_key = std::string(builtin_verifying_key());
    config.product_id = product.id;
    config.website = product.website;
    config.platform_key = std::string(platform_key);
    config.current_version = std::string(program_version);
    config.channel = update_channel();
    return config;
}

} // namespace vantrel::update
