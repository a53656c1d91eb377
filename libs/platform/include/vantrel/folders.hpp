#pragma once
// Per-user folders of the platform.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// The folder where programs keep per-user settings ($XDG_CONFIG_HOME, else ~/.config); none when
// neither is known. Not created here. Named after the Windows folder it stands for (see CONTRIBUTING.md,
// "Windows names in a Linux build").
std::optional<std::filesystem::path> roaming_app_data_dir();

// A private temporary folder for this user ($XDG_RUNTIME_DIR when usable, else
// vantrel-{uid} in $TMPDIR or /tmp), created 0700 when missing; refused when it is a link, not a
// folder, not ours or open to others.
std::expected<std::filesystem::path, std::string> user_temp_dir();

// The folder `name` inside user_temp_dir(), created 0700 when missing; refused, like that folder,
// when it is a link, not a folder, not ours or open to others.
std::expected<std::filesystem::path, std::string> user_temp_subdir(std::string_view name);

// Creates a folder and its missing parents with mode 0700 (existing folders are left as they are).
std::expected<void, std::string> create_private_dirs(const std::filesystem::path& dir);

} // namespace vantrel
