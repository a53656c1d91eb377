#pragma once
// Our configuration of the GUI toolkit.

// Characters above U+FFFF (emoji) must survive editing.
#define IMGUI_USE_WCHAR32
// Item hooks feed the headless test harness.
#define IMGUI_ENABLE_TEST_ENGINE
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS

// The current context is per thread: the UI thread's, while font atlases are built on others
// (the toolkit's allocator counts allocations into the current context).
struct ImGuiContext;
extern thread_local ImGuiContext* vantrel_imgui_context;
#define GImGui vantrel_imgui_context

// The toolkit's own checks (Begin/End and Push/Pop pairs, ids, ranges) stay compiled in release
// builds; they cost a flag test each until something turns them on. The test harness does, so a
// broken pair fails the test instead of drawing garbage; debug builds have them on from the start.
namespace vantrel::gui::detail {
extern bool toolkit_checks;
void toolkit_check_failed(const char* expr, const char* file, int line);
} // namespace vantrel::gui::detail
#define IM_ASSERT(_EXPR)                                                                                      \
    ((void)(::vantrel::gui::detail::toolkit_checks && !(_EXPR) &&                                             \
            (::vantrel::gui::detail::toolkit_check_failed(#_EXPR, __FILE__, __LINE__), true)))
