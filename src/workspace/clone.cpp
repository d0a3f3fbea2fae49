/*
 * Derives a folder name from the URL, refuses a destination that already exists, then runs git and
 * turns its outcome into a path or an error text.
 */
#include "workspace/clone.hpp"

#include <sys/stat.h>

#include "sys/process.hpp"
#include "sys/share_path.hpp"
#include "sys/utf8.hpp"
#include "workspace/files.hpp"

namespace varnolt {

Result<std::string> clone_folder_name(std::string_view url) {
  std::string u = trim_whitespace(url);
  std::string_view rest = u;
  while (rest.ends_with('/')) rest.remove_suffix(1);
  // Trailing slashes are gone by now, otherwise the last part would be empty: team/app.git/ gives
  // app.git, then app. Without any slash the whole text is the name.
  auto slash = rest.rfind('/');
  std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  while (name.ends_with(".git")) name.remove_suffix(4);
  if (name.empty()) return fail("URL de dépôt invalide.");
  return std::string(name);
}

Result<std::string> clone_repo(const std::string& url, const std::string& dest_parent) {
  auto name = clone_folder_name(url);
  if (!name) return fail(name.error());
  const std::string trimmed = trim_whitespace(url);
  const std::string dest = join_path(dest_parent, *name);
  auto dest_path = file_system_path(dest);
  if (!dest_path) return fail(dest_path.error());
  struct stat st {};
  if (::stat(dest_path->c_str(), &st) == 0) return fail("Le dossier « " + dest + " » existe déjà.");

  // "--" ends git's options: a URL that begins with "-" is a URL, never an option.
  auto run = run_process(git_command({"clone", "--", trimmed, dest_path->string()}));
  if (!run) return fail("git introuvable ou erreur : " + run.error());
  // The joined path is returned, not the mapped dest_path that git was given.
  if (run->succeeded()) return make_valid_utf8(dest);
  return fail(trim_whitespace(make_valid_utf8(run->err)));
}

}  // namespace varnolt
