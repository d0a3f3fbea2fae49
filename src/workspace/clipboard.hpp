// The clipboard commands' bodies: text to and from the system clipboard, and the paste road of a
// screenshot (the clipboard's image saved as a shot on demand).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "port/app_handle.hpp"
#include "sys/result.hpp"
#include "workspace/shots.hpp"

namespace varnolt {

inline constexpr const char* kShotsChangedEvent = "ide:shots-changed";
inline constexpr const char* kNoClipboardTextText = "le presse-papiers ne contient pas de texte";

Result<std::string> clipboard_get_text(Clipboard& clipboard);
Status clipboard_set_text(Clipboard& clipboard, const std::string& text);

// The path of the clipboard's image as a shot (written now unless the last shot still holds it),
// or none when the clipboard holds no usable image. Sends "ide:shots-changed" after a new file.
Result<std::optional<std::string>> clipboard_save_image(AppHandle& app, const std::filesystem::path& config_dir,
                                                        LastShotSlot& last_shot);

}  // namespace varnolt
