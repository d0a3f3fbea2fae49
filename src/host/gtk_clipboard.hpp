// The system clipboard through GTK (the CLIPBOARD selection): text both ways, the image as RGBA
// bytes, and an asynchronous image request for the watcher. UI thread only, like all of GTK; a
// waiting call runs a nested main loop until the clipboard's owner answers.
#pragma once

#include <memory>

#include "port/clipboard.hpp"

namespace varnolt {

class GtkSystemClipboard : public Clipboard {
 public:
  GtkSystemClipboard();
  ~GtkSystemClipboard() override;
  GtkSystemClipboard(const GtkSystemClipboard&) = delete;
  GtkSystemClipboard& operator=(const GtkSystemClipboard&) = delete;

  Status set_text(const std::string& text) override;
  Result<std::optional<std::string>> get_text() override;
  Result<std::optional<ClipboardImage>> get_image() override;
  // Answers from the image fetched last while the clipboard has had no new owner since (the
  // display reports every change of owner): a large image left on the clipboard is transferred
  // and decoded on the UI thread once, not at every check.
  void request_image(std::function<void(std::optional<ClipboardImage>)> done) override;

  struct Cache;

 private:
  std::shared_ptr<Cache> cache_;
  unsigned long owner_change_handler_ = 0;
};

}  // namespace varnolt
