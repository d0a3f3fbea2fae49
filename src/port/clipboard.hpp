// The system clipboard as subsystem code sees it: text both ways and the current image. The GTK
// clipboard lives on the UI thread; bodies call it there.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sys/result.hpp"

namespace varnolt {

struct ClipboardImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual Status set_text(const std::string& text) = 0;
  // The clipboard's text, or none when it holds no text.
  virtual Result<std::optional<std::string>> get_text() = 0;
  // The clipboard's image, or none when it holds no image (waits for the answer).
  virtual Result<std::optional<ClipboardImage>> get_image() = 0;
  // Asks for the image without waiting; done runs later on the UI thread.
  virtual void request_image(std::function<void(std::optional<ClipboardImage>)> done) = 0;
};

// Stands in where no system clipboard exists: every call fails or finds nothing.
class NoClipboard : public Clipboard {
 public:
  Status set_text(const std::string&) override { return fail("presse-papiers indisponible"); }
  Result<std::optional<std::string>> get_text() override { return fail("presse-papiers indisponible"); }
  Result<std::optional<ClipboardImage>> get_image() override { return fail("presse-papiers indisponible"); }
  void request_image(std::function<void(std::optional<ClipboardImage>)> done) override { done(std::nullopt); }
};

}  // namespace varnolt
