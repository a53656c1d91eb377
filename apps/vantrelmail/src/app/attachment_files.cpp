#include "app/attachment_files.hpp"

#include <cstring>

#include <fmt/format.h>

namespace vantrel::mail {

std::string safe_file_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // U+0080..U+009F are control characters too; in UTF-8 they are C2 80..C2 9F.
        if (c == 0xC2 && i + 1 < name.size()) {
            const auto next = static_cast<unsigned char>(name[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                out += '_';
                ++i;
                continue;
            }
        }
        const bool reserved = c != 0 && std::strchr("\"*/:<>?\\|", c) != nullptr;
        out += (c < 0x20 || c == 0x7F || reserved) ? '_' : static_cast<char>(c);
    }
    const auto first = out.find_first_not_of(". ");
    if (first == std::string::npos) return "attachment";
    const auto last = out.find_last_not_of(". ");
    return out.substr(first, last - first + 1);
}

std::string attachment_size_text(std::uint64_t size) {
    if (size < 1024) return fmt::format("{} bytes", size);
    if (size < 1024 * 1024) return fmt::format("{} KB", size / 1024);
    return fmt::format("{:.1f} MB", static_cast<double>(size) / (1024.0 * 1024.0));
}

} // namespace vantrel::mail
