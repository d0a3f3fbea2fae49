// The file and folder commands of the page: list, read, write, create, rename, trash, reveal in
// the file manager, open a web link. Paths with a WSL target are reached through the share form;
// every path passes the share-path boundary before the file system sees it.
#pragma once

#include <string>
#include <vector>

#include "sys/json.hpp"
#include "sys/result.hpp"
#include "workspace/target.hpp"

namespace varnolt {

inline constexpr std::size_t kMaxReadableFileSize = 2'000'000;
inline constexpr const char* kFileTooLarge = "Fichier trop volumineux (> 2 Mo)";
inline constexpr const char* kFileNotDisplayable = "Fichier non affichable (binaire ?)";
inline constexpr std::size_t kMaxImageFileSize = 20'000'000;
inline constexpr const char* kImageTooLarge = "Image trop volumineuse (> 20 Mo)";
inline constexpr const char* kNameTaken = "Un élément porte déjà ce nom.";
inline constexpr const char* kUrlRefused = "URL non autorisée";
// A relative path would be read against the program's own working folder, which the page never
// means; a NUL byte would cut the path short at the system's boundary.
inline constexpr const char* kRelativePathRefused = "Chemin relatif refusé : ";
inline constexpr const char* kNulInPathRefused = "Chemin refusé : caractère NUL";
// Writing into a FIFO or a device would block or never end.
inline constexpr const char* kNotARegularFile = "Enregistrement impossible : ce n'est pas un fichier ordinaire";

struct DirEntry {
  std::string name;
  std::string path;
  bool is_dir = false;
};

void to_json(Json& out, const DirEntry& entry);

// Sorts a listing, stably: folders first, then by the full Unicode lower case of the name
// compared byte by byte (a proper prefix first); equal keys keep their order.
void sort_dir_entries(std::vector<DirEntry>& entries);

// folder joined with name: a "/" between them ("\" for a share path) unless folder ends with one.
std::string join_path(const std::string& folder, const std::string& name);

Result<std::vector<DirEntry>> read_dir(const std::string& path, const Target& target);
Result<std::string> read_file(const std::string& path, const Target& target);
// An image file (PNG, JPEG, GIF, WebP, BMP or icon, told by its first bytes) as a "data:" URL of
// its own type; any other content is not displayable.
Result<std::string> read_image(const std::string& path, const Target& target);
// The media type of image bytes told by their signature; empty for anything else.
std::string_view image_media_type(std::string_view bytes);
Status write_file(const std::string& path, const std::string& content, const Target& target);
Status create_dir(const std::string& path, const Target& target);
Status create_file(const std::string& path, const Target& target);
Status rename_path(const std::string& from, const std::string& to, const Target& target);
Status trash_path(const std::string& path, const Target& target);
Status reveal_in_explorer(const std::string& path);
Status open_external(const std::string& url);

}  // namespace varnolt
