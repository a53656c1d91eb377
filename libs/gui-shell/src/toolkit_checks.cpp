// The switch and the failure of the toolkit's own checks (IM_ASSERT, see vantrel_imconfig.h). Kept
// apart from the item hooks: every file that includes the toolkit's headers refers to them.
#include <cstdio>
#include <cstdlib>

struct ImGuiContext;
thread_local ImGuiContext* vantrel_imgui_context = nullptr;

namespace vantrel::gui::detail {

#ifdef NDEBUG
bool toolkit_checks = false;
#else
bool toolkit_checks = true;
#endif

void toolkit_check_failed(const char* expr, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: the GUI toolkit's check failed: %s\n", file, line, expr);
    std::fflush(stderr);
    std::abort();
}

} // namespace vantrel::gui::detail
