#pragma once
// The Direct3D 12 adapters of this machine, as the GPU back-end choice needs them.
#include <vector>

namespace vantrel {

// An adapter's device type as the GPU layer reports it.
enum class AdapterType { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };

struct AdapterProbe {
    // The device limits the renderer asks for are within the adapter's own limits.
    bool fits = false;
    AdapterType device_type = AdapterType::Other;
    bool operator==(const AdapterProbe&) const = default;
};

// Lists the Direct3D 12 adapters in the order the GPU layer lists them, blocking until the list is
// ready. There is no Direct3D 12 on this platform, so the list is always empty.
std::vector<AdapterProbe> adapter_probe();

} // namespace vantrel
