/*
 * Checks how the graphics backends are chosen, either from the adapters found or from an override
 * that wins without a probe. Tables of inputs and wanted sets cover the two ways on their own, and
 * a probe that counts its calls shows which way decide_backends took.
 */
#include "vantrel/gpu_backend.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vantrel {
namespace {

constexpr BackendSet dx12_only{.dx12 = true, .gl = false};
constexpr BackendSet gl_only{.dx12 = false, .gl = true};
constexpr BackendSet both{.dx12 = true, .gl = true};

TEST(GpuBackend, DecisionOverAdapterLists) {
    using T = AdapterType;
    struct Case {
        const char* name;
        std::vector<AdapterProbe> adapters;
        BackendSet want;
    };
    // The flag tells whether an adapter fits. A fitting adapter that isn't a CPU one gives dx12
    // alone, wherever it stands in the list. Hardware that doesn't fit, or no adapter, gives gl
    // alone. Both are wanted only when the list holds nothing but CPU adapters, fitting or not.
    const std::vector<Case> cases = {
        {"one fitting discrete GPU", {{true, T::DiscreteGpu}}, dx12_only},
        {"fitting integrated GPU after a non-fitting one", {{false, T::DiscreteGpu}, {true, T::IntegratedGpu}}, dx12_only},
        {"fitting virtual GPU", {{true, T::VirtualGpu}}, dx12_only},
        {"fitting adapter of other type", {{true, T::Other}}, dx12_only},
        {"fitting hardware and a CPU adapter", {{true, T::Cpu}, {true, T::DiscreteGpu}}, dx12_only},
        {"only a fitting CPU adapter", {{true, T::Cpu}}, both},
        {"only a non-fitting CPU adapter", {{false, T::Cpu}}, both},
        {"two CPU adapters", {{false, T::Cpu}, {true, T::Cpu}}, both},
        {"non-fitting hardware", {{false, T::DiscreteGpu}}, gl_only},
        {"non-fitting hardware and a fitting CPU adapter", {{false, T::IntegratedGpu}, {true, T::Cpu}}, gl_only},
        {"no adapter", {}, gl_only},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_backends(c.adapters), c.want);
    }
}

TEST(GpuBackend, OverrideValues) {
    struct Case {
        const char* value;
        std::optional<BackendSet> want;
    };
    // A null value means no override and gives no result, while an empty or unknown text is an
    // override that gives an empty set. Spaces around a name don't count, and an unknown name in a
    // list is dropped, so "metal,gl" leaves gl.
    const std::vector<Case> cases = {
        {nullptr, std::nullopt},
        {"dx12", dx12_only},
        {"D3D12", dx12_only},
        {"gl", gl_only},
        {"OpenGL", gl_only},
        {"gles", gl_only},
        {"dx12,gl", both},
        {" gl , dx12 ", both},
        {"vulkan", BackendSet{}},
        {"metal,gl", gl_only},
        {"", BackendSet{}},
        {"nonsense", BackendSet{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(absent)");
        EXPECT_EQ(backends_from_override(c.value), c.want);
    }
}

// Shared by the checks below, which set it back to 0 before they count.
int probes = 0;
std::vector<AdapterProbe> counting_probe() {
    ++probes;
    return {{true, AdapterType::DiscreteGpu}};
}

TEST(GpuBackend, OverrideSkipsTheProbe) {
    // The empty and unknown values matter most here: they name no backend and still keep the probe
    // from running.
    for (const char* value : {"gl", "", "vulkan", "dx12"}) {
        SCOPED_TRACE(value);
        probes = 0;
        decide_backends(value, counting_probe);
        EXPECT_EQ(probes, 0);
    }
    probes = 0;
    EXPECT_EQ(decide_backends("gl", counting_probe), gl_only);
    EXPECT_EQ(decide_backends(nullptr, counting_probe), dx12_only);
    // Of the two calls since the reset, only the one with a null value probed.
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(decide_backends(nullptr, adapter_probe), gl_only) << "no Direct3D 12 adapter here";
}

} // namespace
} // namespace vantrel
