#include "host/gtk_clipboard.hpp"

#include <gtk/gtk.h>

#include <exception>
#include <memory>

#include "sys/image_codec.hpp"

namespace varnolt {

namespace {

::GtkClipboard* system_clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

// Copies an 8-bit pixbuf (3 or 4 channels, padded rows) into tight RGBA bytes.
std::optional<ClipboardImage> image_from_pixbuf(GdkPixbuf* pixbuf) {
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB)
    return std::nullopt;
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  if (channels != 3 && channels != 4) return std::nullopt;
  ClipboardImage image;
  image.width = gdk_pixbuf_get_width(pixbuf);
  image.height = gdk_pixbuf_get_height(pixbuf);
  image.rgba = rgba_from_rows(gdk_pixbuf_read_pixels(pixbuf), image.width, image.height,
                              gdk_pixbuf_get_rowstride(pixbuf), channels);
  return image;
}

using ImageDone = std::function<void(std::optional<ClipboardImage>)>;

void on_image_received(::GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
  std::unique_ptr<ImageDone> done(static_cast<ImageDone*>(data));
  // No exception may leave a GLib callback.
  try {
    (*done)(image_from_pixbuf(pixbuf));
  } catch (const std::exception&) {
    try {
      (*done)(std::nullopt);
    } catch (...) {
    }
  }
}

}  // namespace

Status GtkSystemClipboard::set_text(const std::string& text) {
  gtk_clipboard_set_text(system_clipboard(), text.data(), gint(text.size()));
  return {};
}

Result<std::optional<std::string>> GtkSystemClipboard::get_text() {
  gchar* text = gtk_clipboard_wait_for_text(system_clipboard());
  if (!text) return std::optional<std::string>();
  std::string out(text);
  g_free(text);
  return std::optional<std::string>(std::move(out));
}

Result<std::optional<ClipboardImage>> GtkSystemClipboard::get_image() {
  GdkPixbuf* pixbuf = gtk_clipboard_wait_for_image(system_clipboard());
  if (!pixbuf) return std::optional<ClipboardImage>();
  auto image = image_from_pixbuf(pixbuf);
  g_object_unref(pixbuf);
  return image;
}

void GtkSystemClipboard::request_image(std::function<void(std::optional<ClipboardImage>)> done) {
  gtk_clipboard_request_image(system_clipboard(), on_image_received, new ImageDone(std::move(done)));
}

}  // namespace varnolt
