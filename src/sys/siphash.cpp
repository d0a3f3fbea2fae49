/*
 * Computes a keyed 64-bit hash over bytes that arrive in pieces of any size. Input is gathered
 * into little-endian 8-byte words, each mixed into four state words; up to seven leftover bytes
 * wait in the tail for the next call. Finishing works on a copy of the state, so more input may
 * follow it.
 */
#include "sys/siphash.hpp"

#include <bit>

namespace varnolt {

namespace {

struct Lanes {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
};

}  // namespace

SipHasher::SipHasher(std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL),
      c_rounds_(c_rounds),
      d_rounds_(d_rounds) {}

void SipHasher::compress(std::uint64_t m) {
  // The word goes into v3 before the rounds and into v0 after them; both halves are part of the
  // algorithm.
  Lanes s{v0_, v1_, v2_, v3_ ^ m};
  for (int i = 0; i < c_rounds_; ++i) s.round();
  s.v0 ^= m;
  v0_ = s.v0;
  v1_ = s.v1;
  v2_ = s.v2;
  v3_ = s.v3;
}

void SipHasher::update(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  total_ += bytes.size();
  // Finish a partial word first, then take whole words straight from the input.
  while (tail_len_ != 0 && i < bytes.size()) {
    tail_ |= std::uint64_t(bytes[i++]) << (8 * tail_len_);
    if (++tail_len_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_len_ = 0;
    }
  }
  // If a partial word is still open here, the input is used up and neither loop below runs.
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t m = 0;
    for (int b = 0; b < 8; ++b) m |= std::uint64_t(bytes[i + b]) << (8 * b);
    compress(m);
  }
  for (; i < bytes.size(); ++i) tail_ |= std::uint64_t(bytes[i]) << (8 * tail_len_++);
}

void SipHasher::update_u64_le(std::uint64_t value) {
  std::uint8_t bytes[8];
  for (int b = 0; b < 8; ++b) bytes[b] = std::uint8_t(value >> (8 * b));
  update(bytes);
}

std::uint64_t SipHasher::finish() const {
  // The tail fills at most seven bytes, so the top byte is free for the length modulo 256: after
  // 10 bytes it holds 0x0A above two tail bytes.
  std::uint64_t last = tail_ | (std::uint64_t(total_ & 0xff) << 56);
  Lanes s{v0_, v1_, v2_, v3_ ^ last};
  for (int i = 0; i < c_rounds_; ++i) s.round();
  s.v0 ^= last;
  s.v2 ^= 0xff;
  for (int i = 0; i < d_rounds_; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace varnolt
