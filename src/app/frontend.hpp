// The embedded front end: the table of Brotli-compressed page files built into the program, the
// request-path-to-file lookup with its fallbacks, content types and decompression. The table
// itself is generated at build time (tools/embed_frontend) and linked into the executable only.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "sys/result.hpp"

namespace varnolt {

struct EmbeddedFile {
  std::string_view key;       // "/" + the path inside the built page folder
  const unsigned char* data;  // Brotli stream
  std::size_t size;           // compressed bytes
  std::size_t raw_size;       // bytes once decompressed
};

// Entries sorted by key.
struct FrontendTable {
  std::span<const EmbeddedFile> files;
};

// Defined by the generated table source of the executable.
const FrontendTable& embedded_frontend();
// The application icon as a PNG (256 by 256, RGBA), defined beside the table.
std::span<const unsigned char> embedded_icon_png();

// Percent-decodes a request path; a malformed escape is kept as it stands.
std::string percent_decode(std::string_view text);

// The file that answers a request path: the path itself, then with ".html", then with
// "/index.html", then "/index.html"; "asset not found: {path}" when none exists.
Result<const EmbeddedFile*> lookup_asset(const FrontendTable& table, std::string_view request_path);

// The content type served for a key, by its extension.
std::string_view content_type_for(std::string_view key);

// The file's bytes as served.
Result<std::string> decompress_asset(const EmbeddedFile& file);

// The Content-Security-Policy the page's document is served with. The page's bridge can write
// files and type into agents, so the markdown sanitiser must not be the only barrier: scripts
// come only from the page's own origin (its modules and their lazily loaded chunks), never from
// inline markup or attributes; the editor's workers are the bundle's files or blob: workers;
// styles may be inline (the editor sets its own), images and fonts may be data: or blob:.
inline constexpr const char* kPageContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; worker-src 'self' blob:; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: http: https:; font-src 'self' data:; connect-src 'self'; "
    "object-src 'none'; base-uri 'none'; frame-src 'none'";

// The policy a response carries: the document's for an HTML file, none for the others (a worker
// script served from the origin brings its own, none).
std::string_view content_security_policy_for(std::string_view key);

}  // namespace varnolt
