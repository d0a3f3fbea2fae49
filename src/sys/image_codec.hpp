// PNG encoding, image decoding and thumbnails for the screenshots, over GdkPixbuf (an image
// library, not a toolkit: usable from any thread, one image per call). Errors carry the image
// library's own text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "sys/result.hpp"

namespace varnolt {

// An 8-bit RGBA PNG of width x height from rgba (exactly width * height * 4 bytes, rows from the
// top, no gap between rows), as the bytes of the file.
Result<std::string> encode_rgba_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize&) const = default;
};

// The largest size that fits in a box x box square with the same aspect ratio: the factor is the
// smaller of box / width and box / height (a smaller image is enlarged), each side rounded to the
// nearest pixel and at least 1.
PixelSize fit_in_box(int width, int height, int box);

// Decodes an image file, scales it into the box (fit_in_box) keeping its pixel format, and
// returns the thumbnail as PNG bytes.
Result<std::string> png_thumbnail(const std::filesystem::path& file, int box);

// Packs 8-bit pixel rows (3 or 4 channels, rows rowstride bytes apart) into tight RGBA, with an
// opaque alpha for 3-channel rows.
std::vector<std::uint8_t> rgba_from_rows(const std::uint8_t* pixels, int width, int height, int rowstride,
                                         int channels);

// Standard Base64 with padding.
std::string base64_encode(std::string_view bytes);

}  // namespace varnolt
