// The file where a program's saved storage lives between runs.
#include "shell_internal.hpp"
#include "vantrel/read_file.hpp"

#include "vantrel/atomic_file.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace vantrel::gui::detail {

std::optional<std::filesystem::path> shell_data_dir(std::string_view app_name) {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    // A relative XDG_DATA_HOME is ignored and falls through to HOME: with the program name notes,
    // /data gives /data/notes, while plain data gives $HOME/.local/share/notes.
    if (data && *data && std::filesystem::path(data).is_absolute()) {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return std::nullopt;
        base = std::filesystem::path(home) / ".local" / "share";
    }
    return base / std::string(app_name);
}

Storage load_storage(const std::filesystem::path& file, StorageFile* state) {
    Storage storage;
    *state = StorageFile::Missing;
    const auto text = read_file_bytes(file);
    // A failed read leaves the state at Missing and hands back an empty storage.
    if (!text) return storage;
    // With exceptions turned off, a syntax error yields a discarded value, which is not an object,
    // so broken text and a valid JSON array both end as Damaged.
    auto json = nlohmann::json::parse(*text, nullptr, false);
    if (!json.is_object()) {
        *state = StorageFile::Damaged;
        return storage;
    }
    *state = StorageFile::Loaded;
    // Values that are not strings are skipped, and the state stays Loaded.
    for (const auto& [key, value] : json.items())
        if (value.is_string()) storage.set_string(key, value.get<std::string>());
    return storage;
}

std::string storage_text(const Storage& storage) {
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [key, value] : storage.entries()) json[key] = value;
    // The replace handler writes U+FFFD for invalid UTF-8, where the default one would throw.
    auto text = json.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
    text.push_back('\n');
    return text;
}

std::expected<void, std::string> save_storage(const std::filesystem::path& file, const Storage& storage) {
    if (auto r = write_atomic(file, storage_text(storage)); !r) return std::unexpected(io_error_text(r.error()));
    return {};
}

} // namespace vantrel::gui::detail
