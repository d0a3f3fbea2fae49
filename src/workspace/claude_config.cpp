#include "workspace/claude_config.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "sys/atomic_file.hpp"
#include "sys/json_grammar.hpp"
#include "sys/utf8.hpp"

namespace varnolt {
namespace fs = std::filesystem;

std::optional<fs::path> claude_home_folder() {
  for (const char* name : {"USERPROFILE", "HOME"})
    if (const char* value = std::getenv(name); value && *value) return fs::path(value);
  return std::nullopt;
}

void repair_claude_config_in(const fs::path& home, std::ostream& err) {
  const fs::path config = home / ".claude.json";
  const fs::path backup = home / ".claude.json.ide-bak";

  auto text = read_file_text(config);
  if (!text || !is_valid_utf8(*text)) return;

  // The file can hold account credentials: every copy is readable by the user only, or by no
  // more than the original when that is stricter.
  struct stat st {};
  const mode_t private_mode = (::stat(config.c_str(), &st) == 0 ? st.st_mode & 07777 : 0600) & 0600;
  AtomicWriteOptions backup_options;
  backup_options.exact_mode = private_mode;

  if (reads_as_json(*text)) {
    (void)write_file_atomic(backup, *text, backup_options);
    return;
  }

  // Whatever replaces the file, its current bytes stay recoverable beside it; without that copy
  // nothing is replaced.
  auto keep_replaced = [&] { return write_copy_aside(config, ".ide-bad-", *text, private_mode).has_value(); };

  if (auto end = first_json_value_end(*text); end && reads_as_json(std::string_view(*text).substr(0, *end))) {
    const std::string kept = text->substr(0, *end);
    if (!keep_replaced()) return;
    if (!write_file_atomic(config, kept)) return;
    (void)write_file_atomic(backup, kept, backup_options);
    err << "[claude.json] réparé au boot (junk de fin tronqué : " << (text->size() - kept.size()) << " octets)"
        << std::endl;
    return;
  }

  auto saved = read_file_text(backup);
  if (!saved || !reads_as_json(*saved)) return;
  if (!keep_replaced()) return;
  if (!write_file_atomic(config, *saved)) return;
  err << "[claude.json] corrompu au-delà du réparable → restauré depuis le backup au boot" << std::endl;
}

void repair_claude_config() {
  if (auto home = claude_home_folder()) repair_claude_config_in(*home, std::cerr);
}

}  // namespace varnolt
