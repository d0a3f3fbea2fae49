/*
 * Tells share paths from ordinary ones by their prefix and turns the former into local paths under
 * a root folder. The mapping function calls the test first, and its fixed-length slicing relies on
 * the prefix that test has proved. The environment is read on each mapping, so a changed root
 * takes effect at the next call.
 */
#include "sys/share_path.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "sys/errors.hpp"

namespace varnolt {
namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool is_wsl_share_path(std::string_view path) {
  if (!path.starts_with("\\\\")) return false;
  std::string_view rest = path.substr(2);
  // Asking for one byte beyond the host keeps the index in range, and the backslash there rejects
  // a longer host such as "wsl.localhostx".
  if (rest.size() < kWslShareHost.size() + 1 || rest[kWslShareHost.size()] != '\\') return false;
  return equals_ignoring_ascii_case(rest.substr(0, kWslShareHost.size()), kWslShareHost);
}

Result<std::filesystem::path> file_system_path(std::string_view path) {
  if (!is_wsl_share_path(path)) return std::filesystem::path(std::string(path));
  std::string_view rest = path.substr(2 + kWslShareHost.size() + 1);
  std::string_view distro = rest.substr(0, rest.find('\\'));
  // The remainder keeps its leading backslash, which the loop below turns into the separator: with
  // root /srv, "\\wsl.localhost\Ubuntu\home" gives /srv/Ubuntu/home.
  std::string_view inner = distro.size() < rest.size() ? rest.substr(distro.size()) : std::string_view();
  const char* root = std::getenv("VARNOLT_WSL_ROOT");
  // A distribution name is one folder name: it cannot climb out of the root.
  if (!root || !*root || distro.empty() || distro == "." || distro == ".." ||
      distro.find('/') != std::string_view::npos)
    return fail(os_error_text(ENOENT));
  std::string mapped = std::string(root) + "/" + std::string(distro);
  for (char c : inner) mapped += c == '\\' ? '/' : c;
  return std::filesystem::path(mapped);
}

}  // namespace varnolt
