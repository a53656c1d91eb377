#pragma once
// The choice of GPU back ends before a window opens.
#include <optional>
#include <span>
#include <string_view>

#include "vantrel/gpu_adapters.hpp"

namespace vantrel {

struct BackendSet {
    bool dx12 = false;
    bool gl = false;
    bool operator==(const BackendSet&) const = default;
};

// Direct3D 12 alone when an adapter that is not the software (CPU) adapter fits; both when every
// listed adapter is a CPU adapter; OpenGL alone otherwise (no adapter, or only non-fitting
// hardware adapters).
BackendSet choose_backends(std::span<const AdapterProbe> adapters);

// The GPU layer's own back-end override variable.
inline constexpr const char* backend_override_variable = "WGPU_BACKEND";

// The back ends an override value names, read the way the GPU layer reads it: comma-separated
// names in any case ("dx12"/"d3d12", "gl"/"gles"/"opengl"); names of back ends we do not build
// are ignored, so the set may be empty. None when the variable is absent (a null value).
std::optional<BackendSet> backends_from_override(const char* value);

// The back ends to start with: the override when the variable is present (no adapter is listed
// then), otherwise the choice over the listed adapters.
BackendSet decide_backends(const char* override_value, std::vector<AdapterProbe> (*probe)());

} // namespace vantrel
