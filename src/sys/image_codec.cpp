/*
 * Wraps GdkPixbuf and GLib so that images go in and out as plain byte strings, with errors
 * returned as text. Encoding and thumbnails end in the same in-memory PNG writer; a thumbnail
 * first loads the file, computes its size and scales it. Pixbufs are held by a unique_ptr that
 * drops one reference, while buffers from GLib are copied into C++ strings and freed at once.
 */
#include "sys/image_codec.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

namespace varnolt {

namespace {

struct PixbufUnref {
  void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// Takes ownership of error, so the text is copied before it is freed and the caller must not use
// the error again.
std::string take_error_text(GError* error, const char* fallback) {
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

Result<std::string> save_png_to_memory(GdkPixbuf* pixbuf) {
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr))
    return fail(take_error_text(error, "échec de l'encodage PNG"));
  // Built from the size because PNG data contains NUL bytes.
  std::string bytes(buffer, size);
  g_free(buffer);
  return bytes;
}

// Decodes a PNG file with the PNG loader itself: the file's type is known, and guessing it would
// need the shared MIME database, which a minimal system may lack.
Result<PixbufPtr> load_png_file(const std::filesystem::path& file) {
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(file.c_str(), &contents, &length, &error))
    return fail(take_error_text(error, "image illisible"));
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (!loader) {
    g_free(contents);
    return fail(take_error_text(error, "image illisible"));
  }
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(contents), length, &error) != FALSE;
  g_free(contents);
  // A loader has to be closed before its last reference goes. After a failed write, error is
  // already set, so this close gets null and the first cause is kept.
  if (ok)
    ok = gdk_pixbuf_loader_close(loader, &error) != FALSE;
  else
    gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The loader owns the pixbuf; this extra reference keeps it alive after the loader is released,
  // and PixbufPtr drops it later.
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  if (!pixbuf) return fail(take_error_text(error, "image illisible"));
  return PixbufPtr(pixbuf);
}

}  // namespace

Result<std::string> encode_rgba_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0)
    return fail("image vide (" + std::to_string(width) + " × " + std::to_string(height) + ")");
  // The row length passed below is int(width) * 4, which must fit in an int.
  if (width > INT_MAX / 4 || height > INT_MAX) return fail("image trop grande pour l'encodeur PNG");
  // Widening width first keeps the product in 64 bits: 65536 × 65536 × 4 would wrap to 0 in 32
  // bits. A longer buffer is accepted and its tail ignored.
  if (rgba.size() < std::uint64_t(width) * height * 4) return fail("buffer image trop court");
  // The pixbuf only borrows the bytes for the length of the encoding.
  PixbufPtr pixbuf(gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(width), int(height),
                                            int(width) * 4, nullptr, nullptr));
  if (!pixbuf) return fail("image refusée par l'encodeur PNG");
  return save_png_to_memory(pixbuf.get());
}

PixelSize fit_in_box(int width, int height, int box) {
  // 1920 × 1080 in a box of 256 gives min(0.133, 0.237), so 256 × 144. A 1000 × 1 strip in a box
  // of 100 would round to a height of 0, hence the minimum of 1.
  double factor = std::min(double(box) / width, double(box) / height);
  auto side = [factor](int v) { return std::max(1, int(std::lround(v * factor))); };
  return {side(width), side(height)};
}

Result<std::string> png_thumbnail(const std::filesystem::path& file, int box) {
  auto loaded = load_png_file(file);
  if (!loaded) return fail(loaded.error());
  PixbufPtr source = std::move(*loaded);
  PixelSize size = fit_in_box(gdk_pixbuf_get_width(source.get()), gdk_pixbuf_get_height(source.get()), box);
  PixbufPtr thumb(gdk_pixbuf_scale_simple(source.get(), size.width, size.height, GDK_INTERP_BILINEAR));
  if (!thumb) return fail("mémoire insuffisante pour la miniature");
  return save_png_to_memory(thumb.get());
}

std::vector<std::uint8_t> rgba_from_rows(const std::uint8_t* pixels, int width, int height, int rowstride,
                                         int channels) {
  std::vector<std::uint8_t> out(std::size_t(width) * std::size_t(height) * 4);
  std::uint8_t* dst = out.data();
  for (int y = 0; y < height; ++y) {
    // Each row is located from rowstride, not from the end of the last one, which skips padding:
    // five 3-channel pixels use 15 bytes of a 16-byte row.
    const std::uint8_t* row = pixels + std::size_t(y) * std::size_t(rowstride);
    for (int x = 0; x < width; ++x, row += channels) {
      *dst++ = row[0];
      *dst++ = row[1];
      *dst++ = row[2];
      *dst++ = channels >= 4 ? row[3] : 0xff;
    }
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

}  // namespace varnolt
