#pragma once
// Text fields over std::string for the mail window: the buffer grows as the user types.
#include <imgui.h>

#include <string>

namespace vantrel::mail {

int grow_text_buffer(ImGuiInputTextCallbackData* data);

bool string_input(const char* id, std::string& text, ImGuiInputTextFlags flags = 0, const char* hint = nullptr);
bool string_input_multiline(const char* id, std::string& text, ImVec2 size);

} // namespace vantrel::mail
