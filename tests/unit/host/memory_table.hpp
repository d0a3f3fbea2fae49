// A front-end table built in memory the way the build tool builds it, for tests and benchmarks
// that serve pages of their own.
#pragma once

#include <brotli/encode.h>

#include <map>
#include <string>
#include <vector>

#include "app/frontend.hpp"

namespace varnolt::testing {

class MemoryTable {
 public:
  explicit MemoryTable(std::map<std::string, std::string> files) {
    for (auto& [key, raw] : files) {
      std::size_t size = BrotliEncoderMaxCompressedSize(raw.size()) + 16;
      std::string packed(size, '\0');
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                            reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                            reinterpret_cast<std::uint8_t*>(packed.data()));
      packed.resize(size);
      keys_.push_back(key);
      blobs_.push_back(std::move(packed));
      raw_sizes_.push_back(raw.size());
    }
    for (std::size_t i = 0; i < keys_.size(); ++i)
      entries_.push_back(
          {keys_[i], reinterpret_cast<const unsigned char*>(blobs_[i].data()), blobs_[i].size(), raw_sizes_[i]});
    table_.files = entries_;
  }
  const FrontendTable& table() const { return table_; }

 private:
  std::vector<std::string> keys_, blobs_;
  std::vector<std::size_t> raw_sizes_;
  std::vector<EmbeddedFile> entries_;
  FrontendTable table_;
};

}  // namespace varnolt::testing
