/*
 * Reports no adapters: the probe list it returns is empty.
 */
#include "vantrel/gpu_adapters.hpp"

namespace vantrel {

std::vector<AdapterProbe> adapter_probe() { return {}; }

} // namespace vantrel
