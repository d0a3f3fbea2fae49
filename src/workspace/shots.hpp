// The screenshots folder (shots/ under the configuration folder): saving clipboard images as
// PNG files without ever replacing one, the listing, thumbnails, deletion and clearing, and the
// rule that confines deletion and thumbnails to files inside the folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "port/clipboard.hpp"
#include "sys/json.hpp"
#include "sys/locked.hpp"
#include "sys/result.hpp"

namespace varnolt {

// The last image written to a shot file: its hash and the file's path. Lives only in memory.
struct LastShot {
  std::uint64_t hash = 0;
  std::string path;
};
using LastShotSlot = Locked<std::optional<LastShot>>;

struct ShotInfo {
  std::string path;
  std::string name;
  std::uint64_t modified = 0;  // ms since the Unix epoch, 0 before it
  std::uint64_t size = 0;
};
void to_json(Json& out, const ShotInfo& info);

struct SavedShot {
  std::string path;
  bool newly_written = false;
};

inline constexpr int kThumbnailBox = 240;
inline constexpr const char* kOutsideShotsText = "chemin hors du dossier des captures";
inline constexpr const char* kBadImageBufferText = "buffer image du presse-papiers invalide";

std::filesystem::path shots_dir(const std::filesystem::path& config_dir);

// SipHash-1-3 with a zero key over the buffer's byte length (u64, little-endian) and its bytes.
std::uint64_t image_hash(std::span<const std::uint8_t> rgba);

// Saves image as shots/shot-{ms}.png unless it is the last image saved (with check_existing, only
// while that file still exists). A name already taken moves to the next free millisecond value:
// a shot never replaces another file.
Result<SavedShot> save_clipboard_shot(const std::filesystem::path& config_dir, LastShotSlot& last_shot,
                                      const ClipboardImage& image, bool check_existing);
// The same with the clock read by the caller (ms since the epoch).
Result<SavedShot> save_clipboard_shot_at(const std::filesystem::path& config_dir, LastShotSlot& last_shot,
                                         const ClipboardImage& image, bool check_existing, std::uint64_t now_ms);

// The canonical form of path when it names an entry inside the shots folder (links resolved, compared
// component by component), else kOutsideShotsText; the system's text when either cannot be resolved.
Result<std::filesystem::path> resolve_shot_path(const std::filesystem::path& config_dir, const std::string& path);

// The .png entries of the folder (any letter case), newest first; empty when it cannot be listed.
std::vector<ShotInfo> list_shots(const std::filesystem::path& config_dir);

Status delete_shot(const std::filesystem::path& config_dir, const std::string& path);

// Removes every .png entry of the folder; the number removed.
std::uint64_t clear_shots(const std::filesystem::path& config_dir);

// A "data:image/png;base64," URL of the shot scaled into a kThumbnailBox square.
Result<std::string> shot_thumbnail(const std::filesystem::path& config_dir, const std::string& path);

}  // namespace varnolt
