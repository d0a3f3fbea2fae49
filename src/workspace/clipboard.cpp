/*
 * Relays clipboard text as a value or an error, and saves the clipboard's image through
 * save_clipboard_shot, emitting an event when that wrote a new file.
 */
#include "workspace/clipboard.hpp"

#include "workspace/shots.hpp"

namespace varnolt {

Result<std::string> clipboard_get_text(Clipboard& clipboard) {
  auto text = clipboard.get_text();
  if (!text) return fail(text.error());
  if (!*text) return fail(kNoClipboardTextText);
  return std::move(**text);
}

Status clipboard_set_text(Clipboard& clipboard, const std::string& text) { return clipboard.set_text(text); }

Result<std::optional<std::string>> clipboard_save_image(AppHandle& app, const std::filesystem::path& config_dir,
                                                        LastShotSlot& last_shot) {
  auto image = app.clipboard().get_image();
  // A failed read counts the same as no image: the caller gets an empty optional, not an error.
  if (!image || !*image) return std::optional<std::string>();
  auto saved = save_clipboard_shot(config_dir, last_shot, **image, true);
  if (!saved) return fail(saved.error());
  if (saved->newly_written) app.emit(kShotsChangedEvent, Json());
  return std::optional<std::string>(saved->path);
}

}  // namespace varnolt
