/*
 * Serves page files from a table of Brotli streams held in memory. A request path is
 * percent-decoded, turned into candidate keys and looked up by binary search; the key of the entry
 * found decides the content type and policy, and its bytes go to decompression. No state is kept
 * between calls, so each decompression does the full work again.
 */
#include "app/frontend.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <utility>

namespace varnolt {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const EmbeddedFile* find_key(const FrontendTable& table, std::string_view key) {
  auto files = table.files;
  // lower_bound gives the first key not below the wanted one, so equality is still checked. An
  // unsorted table would make existing keys go missing.
  auto it = std::lower_bound(files.begin(), files.end(), key,
                             [](const EmbeddedFile& f, std::string_view k) { return f.key < k; });
  if (it == files.end() || it->key != key) return nullptr;
  return &*it;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // One pass, with two digits required: "%41" becomes "A" (4 * 16 + 1 = 65), "%2541" becomes
    // "%41", and a trailing "%4" stays.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_digit(text[i + 1]);
      int lo = hex_digit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

Result<const EmbeddedFile*> lookup_asset(const FrontendTable& table, std::string_view request_path) {
  std::string path = percent_decode(request_path);
  if (path.empty())
    path = "index.html";
  else if (path.front() == '/')
    path.erase(0, 1);
  // Each candidate adds its own slash, hence the one dropped above. An unknown path ends at
  // "/index.html", so the lookup fails only when the table lacks that key.
  const std::array<std::string, 4> candidates = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                                 "/index.html"};
  for (const auto& key : candidates)
    if (const EmbeddedFile* file = find_key(table, key)) return file;
  return fail("asset not found: " + path);
}

std::string_view content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes = {{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
      {".webmanifest", "application/manifest+json"},
  }};
  auto slash = key.rfind('/');
  auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  // The last dot of the last path part counts: "/app.js.map" is looked up as ".map", and "/a.b/c"
  // has no extension.
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext(name.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [suffix, type] : kTypes)
      if (ext == suffix) return type;
  }
  return "application/octet-stream";
}

std::string_view content_security_policy_for(std::string_view key) {
  return content_type_for(key) == "text/html" ? std::string_view(kPageContentSecurityPolicy) : std::string_view();
}

Result<std::string> decompress_asset(const EmbeddedFile& file) {
  std::string out(file.raw_size, '\0');
  // Goes in as the buffer's capacity and comes out as the bytes written, so a stream shorter than
  // raw_size is caught by the comparison.
  std::size_t decoded = out.size();
  auto status = BrotliDecoderDecompress(file.size, file.data, &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.raw_size)
    return fail("asset damaged: " + std::string(file.key));
  return out;
}

}  // namespace varnolt
