// The folder picker as a native GTK dialog, modal to the window, answered from its response
// signal (the main loop keeps running while it is open). It opens on the home folder.
#pragma once

#include <gtk/gtk.h>

#include "host/folder_picker.hpp"

namespace varnolt {

class GtkFolderPicker : public FolderPicker {
 public:
  explicit GtkFolderPicker(GtkWindow* parent) : parent_(parent) {}
  void pick_folder(const std::string& title, std::function<void(std::optional<std::string>)> done) override;

 private:
  GtkWindow* parent_;
};

}  // namespace varnolt
