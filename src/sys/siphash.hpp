// SipHash with a chosen number of compression and finalisation rounds (1-3 for the screenshot
// de-duplication, 2-4 for the reference vectors), over a byte sequence fed in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace varnolt {

class SipHasher {
 public:
  SipHasher(std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds);

  void update(std::span<const std::uint8_t> bytes);
  void update_u64_le(std::uint64_t value);
  // The 64-bit value of everything fed so far; the hasher is not changed.
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t m);

  std::uint64_t v0_, v1_, v2_, v3_;
  int c_rounds_, d_rounds_;
  std::uint64_t tail_ = 0;  // bytes not yet forming a whole word, little-endian
  std::size_t tail_len_ = 0;
  std::uint64_t total_ = 0;  // bytes fed, its low byte goes into the last word
};

}  // namespace varnolt
