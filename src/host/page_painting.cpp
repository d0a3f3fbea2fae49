/*
 * Decides on direct painting from two environment variables and a directory scan; either variable
 * being set skips the scan.
 */
#include "host/page_painting.hpp"

#include <cstring>
#include <system_error>

namespace varnolt {
namespace {

// WebKit reads its variables as set unless they are empty or "0".
bool chosen(const EnvLookup& env, const char* name) {
  const char* value = env(name);
  return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

bool has_render_node(const std::filesystem::path& folder) {
  std::error_code error;
  // The error_code overloads keep a missing or unreadable folder from throwing: the loop ends and
  // the folder counts as having no render node.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

}  // namespace

bool paint_without_compositing(const std::filesystem::path& render_nodes, const EnvLookup& env) {
  if (chosen(env, "WEBKIT_DISABLE_COMPOSITING_MODE") || chosen(env, "WEBKIT_FORCE_COMPOSITING_MODE")) return false;
  return !has_render_node(render_nodes);
}

}  // namespace varnolt
