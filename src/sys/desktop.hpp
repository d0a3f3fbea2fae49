// The desktop's services for files and links, through GIO: the freedesktop trash, the file
// manager (org.freedesktop.FileManager1 over D-Bus, else the folder opened by its default
// application), the default handler of a URI, and the lookup of a program on PATH.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "sys/result.hpp"

namespace varnolt {

// Moves a file or a folder with its content to the trash; the error is GIO's text.
Status move_to_trash(const std::filesystem::path& path);

// Shows a folder, or the folder holding an item with the item selected. Returns once the request
// is handed over; nothing waits for the file manager.
Status show_in_file_manager(const std::filesystem::path& path, bool is_folder);

// Hands a URI, as one value and without a shell, to the user's default handler for it.
Status open_with_default_handler(const std::string& uri);

// The full path of an executable program found on PATH.
std::optional<std::filesystem::path> find_program_in_path(const std::string& name);

}  // namespace varnolt
