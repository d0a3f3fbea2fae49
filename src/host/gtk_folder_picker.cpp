/*
 * Shows a native folder dialog without blocking and passes the outcome to a callback. The callback
 * travels in a heap-allocated PendingPick that the response handler frees, together with the
 * dialog.
 */
#include "host/gtk_folder_picker.hpp"

namespace varnolt {
namespace {

struct PendingPick {
  std::function<void(std::optional<std::string>)> done;
};

void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* pending = static_cast<PendingPick*>(data);
  // Stays empty for any response but accept, and also when the accepted choice has no local path.
  std::optional<std::string> folder;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      folder = path;
      g_free(path);
    }
  }
  // The callback is moved out and both objects are released before it runs, so it may open another
  // picker or throw without leaking them.
  auto done = std::move(pending->done);
  delete pending;
  g_object_unref(dialog);
  done(std::move(folder));
}

}  // namespace

void GtkFolderPicker::pick_folder(const std::string& title, std::function<void(std::optional<std::string>)> done) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), parent_,
                                                             GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), g_get_home_dir());
  auto* pending = new PendingPick{std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace varnolt
