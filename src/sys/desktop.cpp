/*
 * Each call here creates its own GIO objects, turns a GError into the error text of a Status, and
 * frees what it made before returning, so the functions keep no state between calls. Showing a
 * path tries the session bus first: it checks that a file manager can answer, queues the request
 * and flushes it. When any of those steps fails, the folder goes as a URI through the same
 * launcher that opens links.
 */
#include "sys/desktop.hpp"

#include <gio/gio.h>

#include "sys/own_environment.hpp"

namespace varnolt {
namespace fs = std::filesystem;
namespace {

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

// Owns one GObject reference or GError.
template <class T, void (*Free)(T*)>
struct Owned {
  // Must still be null when out() is handed to a call: the call writes over it, and a value
  // already held would leak.
  T* ptr = nullptr;
  Owned() = default;
  explicit Owned(T* p) : ptr(p) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (ptr) Free(ptr);
  }
  T* get() const { return ptr; }
  T** out() { return &ptr; }
  explicit operator bool() const { return ptr != nullptr; }
};

// g_object_unref takes an untyped pointer, so this typed wrapper is needed to match the Free
// parameter of Owned.
void unref_object(GObject* object) { g_object_unref(object); }
using Error = Owned<GError, g_error_free>;

std::string error_text(const GError* error, const char* fallback) {
  return error && error->message ? error->message : fallback;
}

std::string file_uri(const fs::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  std::string out = uri ? uri : "";
  g_free(uri);
  g_object_unref(file);
  return out;
}

// True when the session bus has, or can start, a file manager service.
bool file_manager_reachable(GDBusConnection* bus) {
  Error error;
  GVariant* owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kFileManagerName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out());
  if (owned) {
    gboolean has_owner = FALSE;
    g_variant_get(owned, "(b)", &has_owner);
    g_variant_unref(owned);
    if (has_owner) return true;
  }
  // Reached when nobody owns the name or the first call failed. A service that is not running
  // still counts if the bus can start it on demand. A fresh error is used because GIO expects an
  // empty one for each call.
  Error list_error;
  GVariant* names = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames", nullptr,
      G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, list_error.out());
  if (!names) return false;
  bool found = false;
  GVariantIter* iter = nullptr;
  const char* name = nullptr;
  // "&s" lends each name from inside the reply, so names must stay alive until the loop is over.
  g_variant_get(names, "(as)", &iter);
  while (g_variant_iter_next(iter, "&s", &name))
    if (g_strcmp0(name, kFileManagerName) == 0) found = true;
  g_variant_iter_free(iter);
  g_variant_unref(names);
  return found;
}

// Sends ShowFolders or ShowItems without waiting for an answer; false when no file manager
// service can take it.
bool ask_file_manager(const fs::path& path, bool is_folder) {
  Error error;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
  if (!bus) return false;
  // Drops the bus reference on every return below.
  Owned<GObject, unref_object> hold(G_OBJECT(bus));
  if (!file_manager_reachable(bus)) return false;
  const std::string uri = file_uri(path);
  // The "^as" format reads the array up to its null entry. The empty string after it is the call's
  // second argument, and the call takes over the floating args.
  const char* uris[] = {uri.c_str(), nullptr};
  GVariant* args = g_variant_new("(^ass)", uris, "");
  // No callback: the message goes out flagged as expecting no reply.
  g_dbus_connection_call(bus, kFileManagerName, kFileManagerPath, kFileManagerName,
                         is_folder ? "ShowFolders" : "ShowItems", args, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         nullptr, nullptr);
  // The call above only queues the message; the flush waits until it is written out. A failure
  // here makes the caller fall back to opening the folder.
  Error flush_error;
  return g_dbus_connection_flush_sync(bus, nullptr, flush_error.out()) != FALSE;
}

}  // namespace

Status move_to_trash(const fs::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  Error error;
  gboolean ok = g_file_trash(file, nullptr, error.out());
  g_object_unref(file);
  if (!ok) return fail(error_text(error.get(), "Impossible de mettre à la corbeille"));
  return {};
}

Status show_in_file_manager(const fs::path& path, bool is_folder) {
  if (ask_file_manager(path, is_folder)) return {};
  // No file manager service: open the folder itself with its default application.
  fs::path folder = is_folder ? path : path.parent_path();
  // A bare name such as "notes.txt" has an empty parent, which means the current folder.
  if (folder.empty()) folder = ".";
  return open_with_default_handler(file_uri(folder));
}

Status open_with_default_handler(const std::string& uri) {
  Error error;
  // The handler is a program of the user's: it inherits none of this process's own variables.
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const std::string& name : own_variable_names()) g_app_launch_context_unsetenv(context, name.c_str());
  const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), context, error.out()) != FALSE;
  g_object_unref(context);
  if (!launched) return fail(error_text(error.get(), "Impossible d'ouvrir le lien"));
  return {};
}

std::optional<fs::path> find_program_in_path(const std::string& name) {
  if (name.empty()) return std::nullopt;
  char* found = g_find_program_in_path(name.c_str());
  if (!found) return std::nullopt;
  fs::path out = found;
  g_free(found);
  return out;
}

}  // namespace varnolt
