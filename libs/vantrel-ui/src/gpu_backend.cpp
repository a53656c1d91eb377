/*
 * Decides which graphics backends to enable, from an override string if there is one and otherwise
 * from the adapters that a probe reports. The probe runs only when there is no override.
 */
#include "vantrel/gpu_backend.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace vantrel {

BackendSet choose_backends(std::span<const AdapterProbe> adapters) {
    const bool hardware_fits = std::ranges::any_of(
        adapters, [](const AdapterProbe& a) { return a.fits && a.device_type != AdapterType::Cpu; });
    if (hardware_fits) return {.dx12 = true, .gl = false};
    // all_of is true for an empty list, so the emptiness test is needed to send "no adapters" to
    // the GL-only result below. A CPU adapter beside hardware that does not fit ends there too.
    const bool only_cpu = !adapters.empty() && std::ranges::all_of(adapters, [](const AdapterProbe& a) {
        return a.device_type == AdapterType::Cpu;
    });
    if (only_cpu) return {.dx12 = true, .gl = true};
    return {.dx12 = false, .gl = true};
}

// Unknown names are skipped, so " D3D12, foo" sets dx12 alone. Only a null pointer means no
// override; an empty string still returns a set, and decide_backends then skips the probe.
std::optional<BackendSet> backends_from_override(const char* value) {
    if (!value) return std::nullopt;
    BackendSet set;
    std::string_view rest(value);
    while (true) {
        const auto comma = rest.find(',');
        std::string name(rest.substr(0, comma));
        std::erase_if(name, [](unsigned char c) { return std::isspace(c) != 0; });
        std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (name == "dx12" || name == "d3d12") set.dx12 = true;
        else if (name == "gl" || name == "gles" || name == "opengl") set.gl = true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return set;
}

BackendSet decide_backends(const char* override_value, std::vector<AdapterProbe> (*probe)()) {
    if (auto forced = backends_from_override(override_value)) return *forced;
    const auto adapters = probe();
    return choose_backends(adapters);
}

} // namespace vantrel
