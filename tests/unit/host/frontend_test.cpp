// The embedded front end: request path to file with its fallbacks, content types, decompression.
#include "app/frontend.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "unit/host/memory_table.hpp"

namespace varnolt {
namespace {

using testing::MemoryTable;

// Serves the lookup and decompression cases from one small table, built on the first call and kept
// for the whole run. A request path goes through lookup_asset, which gives either an error text or
// a pointer to a table entry, and decompress_asset then turns that entry back into the original
// bytes. The table is static because entries point into storage it owns, so a found entry stays
// usable after the lookup. The case that expects a miss builds its own table, since here
// /index.html answers unknown paths.
const MemoryTable& page() {
  static const MemoryTable table({
      {"/about.html", "about"},
      {"/assets/index-abc.js", "console.log(1)"},
      {"/docs/index.html", "docs"},
      {"/empty.txt", ""},
      {"/index.html", "<title>Varnolt IDE</title>"},
      {"/x y.css", "body{}"},
  });
  return table;
}

// The path is as requested, still percent-encoded; the key is the decoded table key with its
// leading slash.
struct LookupCase {
  const char* path;
  const char* key;
};

class AssetLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(AssetLookup, FindsTheFileOrFallsBack) {
  auto found = lookup_asset(page().table(), GetParam().path);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ((*found)->key, GetParam().key);
}

// Matching is case-sensitive, so /ASSETS/ falls back to the root page. /docs finds its directory's
// index, but /docs/ with the slash does not.
INSTANTIATE_TEST_SUITE_P(Paths, AssetLookup,
                         ::testing::Values(LookupCase{"", "/index.html"}, LookupCase{"/", "/index.html"},
                                           LookupCase{"/index.html", "/index.html"},
                                           LookupCase{"/assets/index-abc.js", "/assets/index-abc.js"},
                                           LookupCase{"/about", "/about.html"}, LookupCase{"/docs", "/docs/index.html"},
                                           LookupCase{"/docs/", "/index.html"}, LookupCase{"/x%20y.css", "/x y.css"},
                                           LookupCase{"/no/such/file.js", "/index.html"},
                                           LookupCase{"/ASSETS/index-abc.js", "/index.html"},
                                           LookupCase{"index.html", "/index.html"}));

TEST(AssetLookup, WithoutIndexAnUnknownPathIsNotFound) {
  MemoryTable bare(std::map<std::string, std::string>{{"/a.js", "1"}});
  auto missing = lookup_asset(bare.table(), "/b%2Fc");
  ASSERT_FALSE(missing);
  // The message carries the decoded path without its leading slash: /b%2Fc becomes b/c.
  EXPECT_EQ(missing.error(), "asset not found: b/c");
  EXPECT_EQ(lookup_asset(bare.table(), "").error(), "asset not found: index.html");
}

TEST(AssetLookup, PercentDecodingKeepsMalformedEscapes) {
  // %41 gives A and %2f gives a slash; %zz has no hex digits and %4 is cut short, so both stay as
  // written.
  EXPECT_EQ(percent_decode("%41%2f%zz%4"), "A/%zz%4");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%C3%A9"), "\xC3\xA9");
}

TEST(AssetContent, EveryFileIsServedDecompressed) {
  for (const auto& file : page().table().files) {
    auto bytes = decompress_asset(file);
    ASSERT_TRUE(bytes) << file.key;
    EXPECT_EQ(bytes->size(), file.raw_size);
  }
  // The inner star opens the lookup's result, the outer one follows the pointer to the entry.
  EXPECT_EQ(*decompress_asset(**lookup_asset(page().table(), "/about")), "about");
  EXPECT_EQ(*decompress_asset(**lookup_asset(page().table(), "/empty.txt")), "");
}

TEST(AssetContent, DamagedDataIsAnError) {
  const auto& good = **lookup_asset(page().table(), "/assets/index-abc.js");
  // The copy shares the compressed bytes with the table; only its size fields are changed.
  EmbeddedFile truncated = good;
  truncated.size = good.size / 2;
  EXPECT_FALSE(decompress_asset(truncated));
  EmbeddedFile wrong_size = good;
  // The stream itself is whole here, but it unpacks to 14 bytes where the entry now claims 15.
  wrong_size.raw_size = good.raw_size + 1;
  EXPECT_FALSE(decompress_asset(wrong_size));
}

TEST(AssetContent, ContentTypesByExtension) {
  // The extension is matched in either case, and a dot in a directory name, as in /assets.d/file,
  // does not count as one.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-B3.js", "text/javascript"},
      {"/assets/editor.worker-x.js", "text/javascript"},
      {"/assets/a.mjs", "text/javascript"},
      {"/assets/index.CSS", "text/css"},
      {"/assets/codicon-x.ttf", "font/ttf"},
      {"/assets/f.woff2", "font/woff2"},
      {"/assets/i.svg", "image/svg+xml"},
      {"/assets/data.json", "application/json"},
      {"/assets/no-extension", "application/octet-stream"},
      {"/assets.d/file", "application/octet-stream"},
  };
  for (auto [key, type] : cases) EXPECT_EQ(content_type_for(key), type) << key;
}

}  // namespace
}  // namespace varnolt
