/*
 * Lets ImGui edit a std::string in place: the fields pass its buffer, and the resize callback
 * lengthens or shortens the string as the text changes.
 */
#include "app/text_field.hpp"

namespace vantrel::mail {

int grow_text_buffer(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        // Resizing may have moved the characters, so ImGui must be given the new pointer.
        data->Buf = text->data();
    }
    return 0;
}

bool string_input(const char* id, std::string& text, ImGuiInputTextFlags flags, const char* hint) {
    flags |= ImGuiInputTextFlags_CallbackResize;
    // The extra byte is the place of the terminating NUL.
    if (hint) return ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1, flags, grow_text_buffer, &text);
    return ImGui::InputText(id, text.data(), text.capacity() + 1, flags, grow_text_buffer, &text);
}

bool string_input_multiline(const char* id, std::string& text, ImVec2 size) {
    return ImGui::InputTextMultiline(id, text.data(), text.capacity() + 1, size, ImGuiInputTextFlags_CallbackResize,
                                     grow_text_buffer, &text);
}

} // namespace vantrel::mail
