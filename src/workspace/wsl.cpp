/*
 * Turns paths between their Linux and Windows forms and questions WSL through the wsl.exe command
 * line. Two conversions only rewrite text, so they start no process and cannot fail. The others
 * run wslpath inside the distribution and return a Result, since the process may not start or may
 * exit with an error. Listing decodes the output, splits it into lines, then trims and filters
 * each name.
 */
#include "workspace/wsl.hpp"

#include <algorithm>

#include "sys/process.hpp"
#include "sys/utf8.hpp"

namespace varnolt {
namespace {

constexpr std::string_view kSharePrefix = "\\\\wsl.localhost\\";

// Lines of wsl.exe's listing: split at "\n", one "\r" before it removed; the text after the last
// "\n" is a line only when it is not empty.
std::vector<std::string> wsl_distro_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, nl - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    start = nl + 1;
  }
  return lines;
}

std::string trim_nuls(std::string_view text) {
  std::size_t begin = text.find_first_not_of('\0');
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of('\0');
  return std::string(text.substr(begin, end - begin + 1));
}

bool equals_ascii_ci(std::string_view a, std::string_view b) {
  // The size test comes first because std::equal reads as many characters from b as a holds.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// Docker Desktop's own distributions are not places to open a folder in.
bool is_user_distro(std::string_view name) {
  return !equals_ascii_ci(name, "docker-desktop") && !equals_ascii_ci(name, "docker-desktop-data");
}

Result<std::string> wslpath(const std::string& distro, const char* flag, const std::string& path) {
  auto run = run_process(wsl_command({"-d", distro, "--", "wslpath", flag, path}));
  if (!run) return fail(run.error());
  if (!run->succeeded()) return fail("wslpath a échoué pour " + path);
  // wslpath runs inside Linux, so its output is read as UTF-8, unlike the UTF-16LE listing; the
  // trim drops its final newline.
  return trim_whitespace(make_valid_utf8(run->out));
}

}  // namespace

std::string resolve_path(const Target& target, const std::string& path) {
  if (!target.is_wsl()) return path;
  std::string out(kSharePrefix);
  out += target.distro;
  for (char c : path) out += c == '/' ? '\\' : c;
  return out;
}

std::string unc_to_linux_path(std::string_view distro, std::string_view path) {
  std::string prefix(kSharePrefix);
  prefix += distro;
  // The prefix ends without a backslash, so the one left in rest becomes the root slash. A path
  // without this exact prefix only has its backslashes turned.
  std::string_view rest = path.starts_with(prefix) ? path.substr(prefix.size()) : path;
  std::string out(rest);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

Result<std::vector<std::string>> wsl_list_distros() {
  auto run = run_process(wsl_command({"-l", "-q"}));
  if (!run) return fail("WSL non détecté : " + run.error());
  if (!run->succeeded()) return fail("Échec de l'énumération WSL (wsl.exe -l -q).");
  std::vector<std::string> names;
  for (const auto& line : wsl_distro_lines(decode_utf16le(run->out))) {
    // The second whitespace trim catches blanks that stood behind NULs at the ends.
    std::string name = trim_whitespace(trim_nuls(trim_whitespace(line)));
    if (!name.empty() && is_user_distro(name)) names.push_back(std::move(name));
  }
  return names;
}

Result<std::string> wsl_to_unc(const std::string& distro, const std::string& linux_path) {
  return wslpath(distro, "-w", linux_path);
}

Result<std::string> wsl_to_linux(const std::string& distro, const std::string& win_path) {
  return wslpath(distro, "-u", win_path);
}

bool wsl_command_exists(const std::string& distro, const std::string& program) {
  // A login, interactive bash reads the user's startup files, so PATH entries added there count.
  auto run = run_process(wsl_command({"-d", distro, "--", "bash", "-lic", "command -v " + program}));
  return run && run->succeeded();
}

}  // namespace varnolt
