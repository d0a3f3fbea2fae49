/*
 * Reads and writes the desktop clipboard, and spares repeated image transfers with a small cache.
 * Each owner change raises a generation number; an image request records the number it started at,
 * and its answer is cached only if that number still stands. A later request is served from the
 * cache while the numbers match. The cache is shared with the requests under way, so an answer may
 * arrive after the clipboard object is gone.
 */
#include "host/gtk_clipboard.hpp"

#include <gtk/gtk.h>

#include <exception>
#include <memory>

#include "sys/image_codec.hpp"

namespace varnolt {

// What the last image request brought, valid while the owner generation is unchanged.
struct GtkSystemClipboard::Cache {
  // When false, generation never moves and could not show that an image is stale, so nothing is
  // cached.
  bool owner_changes_reported = false;
  unsigned long generation = 0;  // counts changes of the clipboard's owner
  std::optional<ClipboardImage> image;
  // The generation at which image was requested; it means nothing while image is empty.
  unsigned long image_generation = 0;
};

namespace {

::GtkClipboard* system_clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

// Copies an 8-bit pixbuf (3 or 4 channels, padded rows) into tight RGBA bytes.
std::optional<ClipboardImage> image_from_pixbuf(GdkPixbuf* pixbuf) {
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB)
    return std::nullopt;
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  if (channels != 3 && channels != 4) return std::nullopt;
  ClipboardImage image;
  image.width = gdk_pixbuf_get_width(pixbuf);
  image.height = gdk_pixbuf_get_height(pixbuf);
  // The row stride is passed beside the width because rows may be padded: 5 RGB pixels fill 15
  // bytes, yet the next row may start at 16.
  image.rgba = rgba_from_rows(gdk_pixbuf_read_pixels(pixbuf), image.width, image.height,
                              gdk_pixbuf_get_rowstride(pixbuf), channels);
  return image;
}

struct PendingRequest {
  std::shared_ptr<GtkSystemClipboard::Cache> cache;
  unsigned long generation;
  std::function<void(std::optional<ClipboardImage>)> done;
};

// Gets a bare pointer to the cache, valid because the destructor disconnects this handler before
// cache_ is let go.
void on_owner_change(::GtkClipboard*, GdkEvent*, gpointer data) {
  ++static_cast<GtkSystemClipboard::Cache*>(data)->generation;
}

void on_image_received(::GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
  // Takes over the request made in request_image, so it is freed on every path, exceptions
  // included.
  std::unique_ptr<PendingRequest> request(static_cast<PendingRequest*>(data));
  // No exception may leave a GLib callback.
  try {
    std::optional<ClipboardImage> image = image_from_pixbuf(pixbuf);
    auto& cache = *request->cache;
    // Kept only when no new owner came while the image was on its way.
    if (cache.owner_changes_reported && cache.generation == request->generation) {
      cache.image = image;
      cache.image_generation = request->generation;
    }
    request->done(std::move(image));
  } catch (const std::exception&) {
    try {
      request->done(std::nullopt);
    } catch (...) {
    }
  }
}

}  // namespace

GtkSystemClipboard::GtkSystemClipboard() : cache_(std::make_shared<Cache>()) {
  GdkDisplay* display = gdk_display_get_default();
  // Without a default display this stays false, and each image request goes to the clipboard.
  cache_->owner_changes_reported = display != nullptr && gdk_display_supports_selection_notification(display) != FALSE;
  if (cache_->owner_changes_reported) {
    // Starts the display's reports of owner changes for the clipboard.
    gdk_display_request_selection_notification(display, GDK_SELECTION_CLIPBOARD);
    owner_change_handler_ =
        g_signal_connect(system_clipboard(), "owner-change", G_CALLBACK(on_owner_change), cache_.get());
  }
}

GtkSystemClipboard::~GtkSystemClipboard() {
  if (owner_change_handler_) g_signal_handler_disconnect(system_clipboard(), owner_change_handler_);
}

Status GtkSystemClipboard::set_text(const std::string& text) {
  gtk_clipboard_set_text(system_clipboard(), text.data(), gint(text.size()));
  return {};
}

Result<std::optional<std::string>> GtkSystemClipboard::get_text() {
  // GTK returns a newly allocated string that must be freed, or null when there is no text, which
  // is reported as an empty value and not as an error.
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
  const Cache& cache = *cache_;
  // On a hit, done runs before this call returns. An answer without an image is never a hit, so
  // the next request asks again. If an image is requested at generation 3 and the owner changes to
  // 4 meanwhile, done still gets it but it is not cached.
  if (cache.owner_changes_reported && cache.image && cache.image_generation == cache.generation) {
    done(cache.image);
    return;
  }
  gtk_clipboard_request_image(system_clipboard(), on_image_received,
                              new PendingRequest{cache_, cache.generation, std::move(done)});
}

}  // namespace varnolt
