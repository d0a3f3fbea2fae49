#include "terminal/row_text.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace varnolt {
namespace {

// Writes the UTF-8 form of a valid code point at p, always 4 bytes (the buffer has room for
// them) of which the first 1 to 4 count; the count.
inline int put_utf8(char* p, char32_t cp) {
  int len = 0;
  const std::uint32_t form = utf8_form(cp, len);
  std::memcpy(p, &form, 4);
  return len;
}

// Writes one cell by the visible-text rule at w (the buffer has room for kMaxCellBytes); past
// what it wrote. The bytes are copied out of the cell whatever its script, without a branch: text
// that switches between ASCII and other characters at random would mispredict a branch per
// switch. An empty cell is a space; the right half of a double-width character is written but
// not counted; marks follow their base.
inline char* put_cell(const CellGrid& grid, const Cell& cell, char* w) {
  const std::uint32_t bytes = cell.utf8 == 0 ? std::uint32_t{' '} : cell.utf8;
  std::memcpy(w, &bytes, 4);
  w += cell.shown_bytes();
  if (cell.marks() != 0) [[unlikely]] {
    const char32_t* marks = grid.marks(cell);
    for (int i = 0; i < CellGrid::kMaxMarks && marks[i] != 0; ++i) w += put_utf8(w, marks[i]);
  }
  return w;
}

#if defined(__x86_64__)
// How the shown bytes of four cells lie in their four 4-byte characters once packed together:
// for each count of shown bytes per cell (0 to 4 each, the first cell's lowest, in base 5), the
// byte shuffle that packs them and their total.
struct PackedFour {
  std::array<std::array<std::uint8_t, 16>, 625> shuffle{};
  std::array<std::uint8_t, 625> total{};
};
constexpr PackedFour kPackedFour = [] {
  PackedFour t;
  for (int index = 0; index < 625; ++index) {
    int out = 0;
    for (int cell = 0, rest = index; cell < 4; ++cell, rest /= 5) {
      for (int b = 0; b < rest % 5; ++b) t.shuffle[index][out++] = static_cast<std::uint8_t>(4 * cell + b);
    }
    t.total[index] = static_cast<std::uint8_t>(out);
    for (int b = out; b < 16; ++b) t.shuffle[index][b] = 0x80;  // a zero byte, past the total
  }
  return t;
}();

// Writes four cells without marks (two by two in a and b) by the visible-text rule at w (16 bytes
// of room); past what it wrote. Their characters are taken apart from their meta in two
// shuffles, an empty cell becomes a space, and the shown bytes of each are packed by one byte
// shuffle from the table: no branch per cell, whatever the mix of scripts and widths.
[[gnu::target("avx2")]] inline char* put_four_cells(__m128i a, __m128i b, char* w) {
  __m128i utf8 = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i meta =
      _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
  utf8 = _mm_or_si128(utf8, _mm_and_si128(_mm_cmpeq_epi32(utf8, _mm_setzero_si128()), _mm_set1_epi32(' ')));
  // Shown bytes per cell, as Cell::shown_bytes, in four 16-bit lanes of one number; multiplied,
  // the lanes add up in its top lane as the base-5 index.
  const __m128i shown = _mm_and_si128(_mm_add_epi32(meta, _mm_set1_epi32(1)), _mm_set1_epi32(Cell::kLengthMask));
  const auto lanes = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packs_epi32(shown, shown)));
  const std::size_t index = (lanes * 0x000100050019007DULL) >> 48;
  const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPackedFour.shuffle[index].data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_shuffle_epi8(utf8, order));
  return w + kPackedFour.total[index];
}

// Row cells [cell, end) by the visible-text rule at w; past what it wrote. Cells go 32 at a time:
// plain ASCII (a byte below 0x80, no marks, not wide: each cell, read as one 64-bit number, below
// 0x80), most of a screen, is narrowed at once; other cells without marks go four at a time
// through the packing shuffle, and only where marks are cell by cell. The rest of an ASCII cell
// is 0, so narrowing three times leaves one byte per cell, in an order within each 128-bit half
// (the narrowing works half by half) that a move of 64-bit quarters and one byte shuffle put right.
[[gnu::target("avx2")]] char* put_cells_avx2(const CellGrid& grid, const Cell* cell, const Cell* end, char* w) {
  const __m256i above_ascii = _mm256_set1_epi64x(~std::int64_t{0x7F});
  const __m256i marks = _mm256_set1_epi64x(static_cast<std::int64_t>(~std::uint64_t{0} << (32 + Cell::kMarksShift)));
  const __m256i in_order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10,
                                            11, 4, 5, 12, 13, 6, 7, 14, 15);
  for (; end - cell >= 32; cell += 32) {
    const auto* src = reinterpret_cast<const __m256i*>(cell);
    const __m256i v0 = _mm256_loadu_si256(src), v1 = _mm256_loadu_si256(src + 1);
    const __m256i v2 = _mm256_loadu_si256(src + 2), v3 = _mm256_loadu_si256(src + 3);
    const __m256i v4 = _mm256_loadu_si256(src + 4), v5 = _mm256_loadu_si256(src + 5);
    const __m256i v6 = _mm256_loadu_si256(src + 6), v7 = _mm256_loadu_si256(src + 7);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(v0, v1), _mm256_or_si256(v2, v3)),
                                        _mm256_or_si256(_mm256_or_si256(v4, v5), _mm256_or_si256(v6, v7)));
    if (_mm256_testz_si256(any, above_ascii) != 0) {
      // Half by half: cells 0 1 4 5 8 9 12 13 16 17 ... in the low half, 2 3 6 7 10 11 ... in the high.
      const __m256i low = _mm256_packus_epi16(_mm256_packs_epi32(v0, v1), _mm256_packs_epi32(v2, v3));
      const __m256i high = _mm256_packus_epi16(_mm256_packs_epi32(v4, v5), _mm256_packs_epi32(v6, v7));
      __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), _MM_SHUFFLE(3, 1, 2, 0));
      bytes = _mm256_shuffle_epi8(bytes, in_order);
      const __m256i empty = _mm256_cmpeq_epi8(bytes, _mm256_setzero_si256());
      bytes = _mm256_or_si256(bytes, _mm256_and_si256(empty, _mm256_set1_epi8(' ')));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(w), bytes);
      w += 32;
    } else if (_mm256_testz_si256(any, marks) != 0) {
      for (const __m256i four : {v0, v1, v2, v3, v4, v5, v6, v7}) {
        w = put_four_cells(_mm256_castsi256_si128(four), _mm256_extracti128_si256(four, 1), w);
      }
    } else {
      for (int k = 0; k < 32; ++k) w = put_cell(grid, cell[k], w);
    }
  }
  const __m128i zero = _mm_setzero_si128();
  const __m128i marks_of_two = _mm256_castsi256_si128(marks);
  for (; end - cell >= 4; cell += 4) {
    const auto* src = reinterpret_cast<const __m128i*>(cell);
    const __m128i v0 = _mm_loadu_si128(src), v1 = _mm_loadu_si128(src + 1);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(_mm_or_si128(v0, v1), marks_of_two), zero)) == 0xFFFF) {
      w = put_four_cells(v0, v1, w);
    } else {
      for (int k = 0; k < 4; ++k) w = put_cell(grid, cell[k], w);
    }
  }
  for (; cell < end; ++cell) w = put_cell(grid, *cell, w);
  return w;
}

// Whether this processor has the 256-bit integer operations and byte shuffles (AVX2), asked once.
const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  const bool has = __builtin_cpu_supports("avx2");
  return has;
}();
#endif

}  // namespace

// Groups of eight plain ASCII cells are narrowed at once, any other group written cell by
// cell.
char* write_row_cells_portable(const CellGrid& grid, const Cell* cell, const Cell* end, char* w) {
  for (; end - cell >= 8; cell += 8) {
    std::uint64_t any = 0;
    for (int k = 0; k < 8; ++k) {
      std::uint64_t bits;
      std::memcpy(&bits, cell + k, sizeof bits);
      any |= bits;
    }
    if (any < 0x80) {
      for (int k = 0; k < 8; ++k) w[k] = cell[k].utf8 == 0 ? ' ' : static_cast<char>(cell[k].utf8);
      w += 8;
      continue;
    }
    for (int k = 0; k < 8; ++k) w = put_cell(grid, cell[k], w);
  }
  for (; cell < end; ++cell) w = put_cell(grid, *cell, w);
  return w;
}

char* write_row_cells(const CellGrid& grid, const Cell* cell, const Cell* end, char* w) {
#if defined(__x86_64__)
  if (kHasAvx2) return put_cells_avx2(grid, cell, end, w);
#endif
  return write_row_cells_portable(grid, cell, end, w);
}

}  // namespace varnolt
