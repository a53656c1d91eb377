// Only in sanitizer builds: keeps the OpenGL driver's libraries loaded until the process ends.
// The driver holds allocations for the process's lifetime, and the leak checker looks at memory
// after the driver's own libraries were unloaded at exit; their frames would then have no names
// and the checker's suppression file could not single the driver out.
#include "shell_internal.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>

#include <string_view>
#endif

namespace vantrel::gui::detail {

void keep_gl_driver_loaded() {
#if defined(__SANITIZE_ADDRESS__)
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            const std::string_view path = info->dlpi_name ? info->dlpi_name : "";
            if (path.find("/dri/") != std::string_view::npos || path.find("libGLX_mesa") != std::string_view::npos ||
                path.find("libgallium") != std::string_view::npos) {
                // Already loaded: this only marks the library as never to be unloaded.
                (void)dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
#endif
}

} // namespace vantrel::gui::detail
