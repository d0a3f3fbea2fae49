// The system clipboard through GTK (the CLIPBOARD selection): text both ways, the image as RGBA
// bytes, and an asynchronous image request for the watcher. UI thread only, like all of GTK; a
// waiting call runs a nested main loop until the clipboard's owner answers.
#pragma once

#include "host/clipboard.hpp"

namespace varnolt {

class GtkSystemClipboard : public Clipboard {
 public:
  Status set_text(const std::string& text) override;
  Result<std::optional<std::string>> get_text() override;
  Result<std::optional<ClipboardImage>> get_image() override;
  void request_image(std::function<void(std::optional<ClipboardImage>)> done) override;
};

}  // namespace varnolt
