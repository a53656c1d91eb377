#pragma once
// Our configuration of the GUI toolkit.

// Characters above U+FFFF (emoji) must survive editing.
#define IMGUI_USE_WCHAR32
// Item hooks feed the headless test harness.
#define IMGUI_ENABLE_TEST_ENGINE
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
