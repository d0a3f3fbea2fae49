// The building blocks of the screenshots: the hash, the PNG codec, thumbnail sizes, pixel packing
// and Base64.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sys/image_codec.hpp"
#include "sys/siphash.hpp"
#include "workspace/shots.hpp"

namespace varnolt {
namespace {

// Gives 0, 1, 2 and so on; the cast starts again at 0 after 255.
std::vector<std::uint8_t> counting_bytes(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(i);
  return out;
}

// c and d are the numbers of rounds per message word and at the end, so 2 and 4 select
// SipHash-2-4.
std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, int c, int d, std::span<const std::uint8_t> bytes) {
  SipHasher h(k0, k1, c, d);
  h.update(bytes);
  return h.finish();
}

TEST(SipHash, MatchesReferenceVectors) {
  // SipHash-2-4, key 00..0f, message 00..(n-1): the published reference values.
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  EXPECT_EQ(siphash(k0, k1, 2, 4, counting_bytes(0)), 0x726fdb47dd0e0e31ULL);
  // The key words hold the bytes 00 to 0f in little-endian order, so byte 00 is the lowest of k0.
  // The lengths cover an empty message, a lone tail byte and, with 15, one full 8-byte word
  // followed by the longest possible tail of 7.
  EXPECT_EQ(siphash(k0, k1, 2, 4, counting_bytes(1)), 0x74f839c593dc67fdULL);
  EXPECT_EQ(siphash(k0, k1, 2, 4, counting_bytes(15)), 0xa129ca6149be45e5ULL);
  // SipHash-1-3 with a zero key, values from an independent implementation.
  const std::string abc = "abc";
  EXPECT_EQ(siphash(0, 0, 1, 3, {reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()}),
            0xc03bc3a0042630f2ULL);
  EXPECT_EQ(siphash(0, 0, 1, 3, counting_bytes(15)), 0xf30eb725bb91c9eaULL);
}

TEST(SipHash, PiecesGiveTheSameValueAsTheWhole) {
  // 61 bytes are seven words of 8 and a tail of 5, so both full words and a remainder take part.
  auto bytes = counting_bytes(61);
  const std::uint64_t whole = siphash(1, 2, 1, 3, bytes);
  // The first cuts lie around the word size of 8, where bytes left over from one update must be
  // joined with the next.
  for (std::size_t cut1 : {0, 1, 7, 8, 9, 30}) {
    // The second cut makes the middle piece empty, three bytes long, or the whole rest, which
    // leaves the last piece empty. With cuts at 7 and 10 the middle piece completes one word and
    // starts another.
    for (std::size_t cut2 : {cut1, cut1 + 3, std::size_t(61)}) {
      SipHasher h(1, 2, 1, 3);
      std::span<const std::uint8_t> all(bytes);
      h.update(all.subspan(0, cut1));
      h.update(all.subspan(cut1, cut2 - cut1));
      h.update(all.subspan(cut2));
      EXPECT_EQ(h.finish(), whole) << cut1 << "/" << cut2;
    }
  }
}

TEST(ImageHash, CoversTheLengthAndTheBytes) {
  // Hash of the 8-byte little-endian length 3 followed by "xyz".
  const std::vector<std::uint8_t> xyz = {'x', 'y', 'z'};
  EXPECT_EQ(image_hash(xyz), 0x2da1b196741d4e87ULL);
  // A trailing zero byte changes the length and so the hash.
  EXPECT_NE(image_hash(std::vector<std::uint8_t>{'x', 'y', 'z', 0}), image_hash(xyz));
}

TEST(FitInBox, ScalesToTheLargestFittingSize) {
  struct Case {
    int w, h;
    PixelSize expected;
  } cases[] = {
      {100, 50, {240, 120}},                                                  // enlarged
      {1000, 2000, {120, 240}}, {240, 240, {240, 240}}, {1, 1000, {1, 240}},  // 0.24 rounds to 0, kept at 1
      {3, 2, {240, 160}},       {1000, 3, {240, 1}},                          // 0.72 rounds to 1
      {1000, 7, {240, 2}},                                                    // 1.68 rounds to 2
  };
  // The smaller of the two ratios decides. For 100 x 50 they are 2.4 and 4.8, so 2.4 gives 240 x
  // 120; taking 4.8 would make it 480 wide.
  for (const auto& c : cases) EXPECT_EQ(fit_in_box(c.w, c.h, 240), c.expected) << c.w << "x" << c.h;
}

TEST(Base64, PadsWithEquals) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("a"), "YQ==");
  EXPECT_EQ(base64_encode("ab"), "YWI=");
  EXPECT_EQ(base64_encode("abc"), "YWJj");
  // The bits of fb ff split into 62, 63 and 60, which are "+", "/" and "8" in the standard
  // alphabet; the URL variant would give "-" and "_". The length is passed explicitly, so the
  // string does not depend on a terminator.
  EXPECT_EQ(base64_encode(std::string("\xfb\xff", 2)), "+/8=");
}

TEST(RgbaFromRows, DropsRowPaddingAndAddsOpaqueAlpha) {
  // 2 x 2 RGB with rows padded to 8 bytes.
  const std::uint8_t rgb[] = {1, 2, 3, 4, 5, 6, 99, 99, 7, 8, 9, 10, 11, 12, 99, 99};
  // The arguments after the data are width, height, bytes per row and channels. Each row has 6
  // pixel bytes and 2 of padding, so a 99 in the result would mean that the row length was
  // ignored.
  EXPECT_EQ(rgba_from_rows(rgb, 2, 2, 8, 3),
            (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));
  // With four channels the alpha values 4 and 8 are kept and not replaced by 255.
  const std::uint8_t rgba[] = {1, 2, 3, 4, 0, 0, 5, 6, 7, 8, 0, 0};
  EXPECT_EQ(rgba_from_rows(rgba, 1, 2, 6, 4), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(EncodeRgbaPng, DecodesToTheSamePixels) {
  // The third pixel is blue with alpha 0 and others are partly transparent. Multiplying colour by
  // alpha on the way would lose these values.
  std::vector<std::uint8_t> pixels = {255, 0,  0,  255, 0,  255, 0,  128, 0,  0,   255, 0,
                                      10,  20, 30, 40,  50, 60,  70, 80,  90, 100, 110, 120};
  auto png = encode_rgba_png(pixels, 3, 2);
  ASSERT_TRUE(png) << png.error();
  // A PNG file starts with the byte 0x89, so the letters begin at index 1.
  ASSERT_EQ(png->substr(1, 3), "PNG");
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  ASSERT_TRUE(gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr));
  // Closing tells the loader that the data is complete; a truncated file is reported here at the
  // latest.
  ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
  ASSERT_EQ(gdk_pixbuf_get_width(decoded), 3);
  ASSERT_EQ(gdk_pixbuf_get_height(decoded), 2);
  ASSERT_EQ(gdk_pixbuf_get_n_channels(decoded), 4);
  // The decoder may pad its rows, so the real row length is passed before comparing with the
  // packed input.
  EXPECT_EQ(rgba_from_rows(gdk_pixbuf_read_pixels(decoded), 3, 2, gdk_pixbuf_get_rowstride(decoded), 4), pixels);
  // The pixbuf belongs to the loader, so the loader is released only after the last read of the
  // pixels.
  g_object_unref(loader);
}

TEST(EncodeRgbaPng, RefusesAnEmptyImage) {
  std::vector<std::uint8_t> none;
  // One zero side is enough for a refusal, whichever side it is, although the buffer of 0 bytes
  // matches the size.
  EXPECT_FALSE(encode_rgba_png(none, 0, 5));
  EXPECT_FALSE(encode_rgba_png(none, 5, 0));
}

}  // namespace
}  // namespace varnolt
