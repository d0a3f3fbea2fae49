// Terminal output streams for the screen's tests and benchmark: the recordings of real programs
// (tests/fixtures/recordings) and seeded generators of text mixed with control sequences.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sys/utf8.hpp"

namespace varnolt::testing {

inline std::filesystem::path recordings_dir(const std::filesystem::path& source_dir) {
  return source_dir / "tests/fixtures/recordings";
}

inline std::vector<std::string> recording_names() { return {"ls_lR", "top_batch", "top", "vim", "less", "shell"}; }

inline std::string read_recording(const std::filesystem::path& source_dir, const std::string& name) {
  std::ifstream in(recordings_dir(source_dir) / (name + ".bin"), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Characters whose width every reference terminal agrees on; no double-width ones unless `wide`.
inline char32_t pick_char(std::mt19937& rng, bool wide = true) {
  static constexpr char32_t kLatin[] = {0xE9, 0xE0, 0xE8, 0xF4, 0xE7, 0xFC, 0xDF, 0xC9, 0x3B1, 0x416};
  static constexpr char32_t kWide[] = {0x4E2D, 0x6587, 0x65E5,  0x672C,  0xAC00,
                                       0x3042, 0xFF21, 0x1F600, 0x1F642, 0x1F680};
  static constexpr char32_t kSymbols[] = {0x2500, 0x2502, 0x250C, 0x2514, 0x2588, 0x2713, 0x2192, 0x25CF};
  unsigned roll = rng() % 100;
  if (roll < 70) return static_cast<char32_t>(0x21 + rng() % 94);
  if (roll < 78) return U' ';
  if (roll < 86) return kLatin[rng() % std::size(kLatin)];
  if (roll < 94) return wide ? kWide[rng() % std::size(kWide)] : kLatin[rng() % std::size(kLatin)];
  return kSymbols[rng() % std::size(kSymbols)];
}

// Which reference a random stream is made for. The reference terminals disagree on what the
// pending-wrap state (a character written in the last column) does to most sequences, so text is
// followed by more text or by a carriage return, a line break or an absolute move only. libvterm 0.1.4 leaves the
// cursor one column further left after a double-width character in the last two columns, and ignores ICH and DCH while
// a scroll region is set, where it also lets CUU and CUD cross the margins; xterm and
// @xterm/headless do none of these.
enum class StreamFlavour { any_terminal, libvterm };

// A random mix of text and the sequences programs send, for screens up to `rows` x `cols`.
inline std::string random_stream(std::uint32_t seed, std::size_t length, int rows, int cols,
                                 StreamFlavour flavour = StreamFlavour::any_terminal) {
  bool libvterm = flavour == StreamFlavour::libvterm;
  bool region = false;
  std::mt19937 rng(seed);
  std::string out;
  auto num = [&](int hi) { return std::to_string(rng() % (hi + 1)); };
  auto csi = [&](const std::string& body) { out += "\x1b[" + body; };
  bool alternate = false;
  bool more_text = false;
  while (out.size() < length) {
    unsigned roll = rng() % 100;
    if (roll < 40 || more_text) {
      more_text = false;
      int n = 1 + static_cast<int>(rng() % (cols + cols / 2));
      for (int i = 0; i < n; ++i) {
        append_utf8(out, pick_char(rng, !libvterm));
        if (rng() % 40 == 0) append_utf8(out, 0x301);  // a combining mark after a letter
      }
      switch (rng() % 4) {
        case 0:
          out += "\r";
          break;
        case 1:
          out += "\r\n";
          break;
        case 2:
          csi(num(rows + 2) + ";" + num(cols + 2) + "H");
          break;
        default:
          more_text = true;
          break;
      }
      continue;
    }
    switch (rng() % 30) {
      case 0:
        out += "\r\n";
        break;
      case 1:
        out += "\r";
        break;
      case 2:
        out += "\n";
        break;
      case 3:
        out += "\b";
        break;
      case 4:
        out += "\t";
        break;
      case 5:
        csi(num(rows + 2) + ";" + num(cols + 2) + "H");
        break;
      case 6:
        if (!(libvterm && region)) csi(num(rows) + "A");
        break;
      case 7:
        if (!(libvterm && region)) csi(num(rows) + "B");
        break;
      case 8:
        csi(num(cols) + "C");
        break;
      case 9:
        csi(num(cols) + "D");
        break;
      case 10:
        if (!(libvterm && region)) csi(num(rows) + (rng() % 2 ? "E" : "F"));
        break;
      case 11:
        csi(num(cols + 2) + (rng() % 2 ? "G" : "`"));
        break;
      case 12:
        csi(num(rows + 2) + "d");
        break;
      case 13:
        csi(num(2) + "J");
        break;
      case 14:
        csi(num(2) + "K");
        break;
      case 15:
        csi(num(cols) + "X");
        break;
      case 16:
        if (!(libvterm && region)) csi(num(cols) + "@");
        break;
      case 17:
        if (!(libvterm && region)) csi(num(cols) + "P");
        break;
      // Terminals disagree on the column after IL and DL; from the first column they agree.
      case 18:
        out += "\r\x1b[" + num(rows) + "L";
        break;
      case 19:
        out += "\r\x1b[" + num(rows) + "M";
        break;
      case 20:
        csi(num(rows) + (rng() % 2 ? "S" : "T"));
        break;
      case 21: {              // a valid region, or none (they disagree on refused ones)
        if (rows < 2) break;  // no region fits
        if (rng() % 4 == 0) {
          csi("r");
          region = false;
          break;
        }
        int top = 1 + static_cast<int>(rng() % (rows - 1));
        int bottom = top + 1 + static_cast<int>(rng() % (rows - top));
        csi(std::to_string(top) + ";" + std::to_string(bottom) + "r");
        region = !(top == 1 && bottom == rows);
        break;
      }
      case 22:  // one saved cursor or one per screen: save on the main screen only
        if (!alternate)
          out += rng() % 2 ? "\x1b"
                             "7"
                           : "\x1b"
                             "8";
        break;
      case 23:
        out += rng() % 2 ? "\x1bM"
                         : "\x1b"
                           "D";
        break;
      case 24:
        out +=
            "\x1b"
            "E";
        break;
      case 25:
        csi(num(1) + ";3" + num(7) + ";4" + num(7) + "m");
        break;
      case 26:
        // @xterm/headless keeps a scroll region per screen, the others one for both.
        if (region) csi("r");
        region = false;
        csi(alternate ? "?1049l" : "?1049h");
        alternate = !alternate;
        break;
      case 27:
        out += "\x1b]0;title " + num(99) + "\x07";
        break;
      case 28:
        csi(rng() % 2 ? "?25l" : "?25h");
        break;
      case 29:
        csi("38;5;" + num(255) + "m");
        break;
    }
  }
  return out;
}

// Plain text lines of a directory listing, the scroll-heavy case.
inline std::string listing_stream(std::uint32_t seed, std::size_t length) {
  std::mt19937 rng(seed);
  std::string out;
  while (out.size() < length) {
    out += "-rw-r--r-- 1 user group " + std::to_string(rng() % 100000) + " Dec 16 06:48 file_" +
           std::to_string(rng() % 10000) + ".txt\r\n";
  }
  return out;
}

// Coloured words, as compilers, linters and agents print.
inline std::string coloured_stream(std::uint32_t seed, std::size_t length) {
  std::mt19937 rng(seed);
  std::string out;
  while (out.size() < length) {
    for (int w = 0; w < 8; ++w) {
      out += "\x1b[1;3" + std::to_string(rng() % 8) + "m";
      int n = 2 + static_cast<int>(rng() % 8);
      for (int i = 0; i < n; ++i) out += static_cast<char>('a' + rng() % 26);
      out += "\x1b[0m ";
    }
    out += "\r\n";
  }
  return out;
}

// Text mixing accented, wide, box-drawing and emoji characters.
inline std::string unicode_stream(std::uint32_t seed, std::size_t length) {
  std::mt19937 rng(seed);
  std::string out;
  while (out.size() < length) {
    int n = 10 + static_cast<int>(rng() % 60);
    for (int i = 0; i < n; ++i) {
      char32_t c = pick_char(rng);
      append_utf8(out, c < 0x80 && rng() % 2 ? char32_t{0x2502} : c);
    }
    out += "\r\n";
  }
  return out;
}

// Cut points at character boundaries (some reference terminals lose a character split between
// writes), about `mean` bytes apart.
inline std::vector<std::size_t> boundary_cuts(const std::string& s, std::size_t mean, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::size_t> cuts;
  std::size_t pos = 0;
  while (true) {
    pos += 1 + rng() % (2 * mean);
    // Not inside a character, nor between a character and its combining mark (U+0300..U+036F).
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    while (pos < s.size() && ((byte(pos) & 0xC0) == 0x80 || byte(pos) == 0xCC || byte(pos) == 0xCD)) {
      ++pos;
    }
    if (pos >= s.size()) break;
    cuts.push_back(pos);
  }
  cuts.push_back(s.size());
  return cuts;
}

// Bytes with ESC and the other controls spelled out, for failure messages.
inline std::string printable(std::string_view bytes) {
  std::ostringstream out;
  for (unsigned char c : bytes) {
    if (c == 0x1b) {
      out << "\\e";
    } else if (c < 0x20 || c == 0x7f) {
      out << "\\x" << std::hex << static_cast<int>(c) << std::dec;
    } else {
      out << c;
    }
  }
  return out.str();
}

}  // namespace varnolt::testing
