// Brace expansion as bash does it before every other expansion: {a,b,c} alternatives, {a..e}
// and {1..10..2} sequences, nested and side by side, only with braces that stand unquoted.
#include <cstdlib>
#include <optional>

#include "mission/shell/reader.hpp"

namespace varnolt::mission::shell {
namespace {

// Turns one word into the words its unquoted braces produce, in left-to-right order. expand_braces
// passes the text and its per-character marks to expand, which replaces one group, using sequence
// when the group has no comma of its own, and calls itself on each result. Finished pieces collect
// in a list that becomes ShellWords only if expand succeeds, so a word over the kMaxBraceWords
// limit is kept whole instead of partly expanded.
struct Piece {
  std::string text;
  // Runs parallel to text, one mark per character, so every cut or join of the text must be made
  // here too.
  std::vector<bool> bare;
};

std::optional<long> as_number(std::string_view t) {
  // Nine characters at most, sign included, keep the value and one further step within a 32-bit
  // long.
  if (t.empty() || t.size() > 9) return std::nullopt;
  std::size_t k = t[0] == '-' || t[0] == '+' ? 1 : 0;
  if (k == t.size()) return std::nullopt;
  for (std::size_t n = k; n < t.size(); ++n)
    if (!is_digit(t[n])) return std::nullopt;
  return std::strtol(std::string(t).c_str(), nullptr, 10);
}

// a..b or a..b..step, numbers or single letters: the words, or none when it is no sequence.
std::optional<std::vector<std::string>> sequence(std::string_view inner) {
  const std::size_t dots = inner.find("..");
  if (dots == std::string_view::npos) return std::nullopt;
  std::string_view from = inner.substr(0, dots), rest = inner.substr(dots + 2);
  long step = 1;
  const std::size_t dots2 = rest.find("..");
  std::string_view to = rest.substr(0, dots2);
  if (dots2 != std::string_view::npos) {
    auto s = as_number(rest.substr(dots2 + 2));
    if (!s) return std::nullopt;
    // The endpoints alone set the direction, so the step's sign is dropped; a zero step would
    // never end the loop. 1..10..2 gives 1 3 5 7 9.
    step = *s == 0 ? 1 : std::labs(*s);
  }
  std::vector<std::string> out;
  auto a = as_number(from), b = as_number(to);
  if (a && b) {
    const long dir = *a <= *b ? 1 : -1;
    for (long v = *a; dir > 0 ? v <= *b : v >= *b; v += dir * step) {
      out.push_back(std::to_string(v));
      // Stops one word past the limit, which is enough for expand to see the excess and refuse.
      if (out.size() > kMaxBraceWords) break;
    }
    return out;
  }
  if (from.size() == 1 && to.size() == 1 && !is_digit(from[0]) && !is_digit(to[0])) {
    const int x = static_cast<unsigned char>(from[0]), y = static_cast<unsigned char>(to[0]);
    const int dir = x <= y ? 1 : -1;
    for (int v = x; dir > 0 ? v <= y : v >= y; v += dir * static_cast<int>(step)) {
      out.emplace_back(1, static_cast<char>(v));
      if (out.size() > kMaxBraceWords) break;
    }
    return out;
  }
  return std::nullopt;
}

// Expands the first brace group of `p` that expands, then each result again.
bool expand(const Piece& p, std::vector<Piece>& out, std::size_t from) {
  for (std::size_t open = from; open < p.text.size(); ++open) {
    if (p.text[open] != '{' || !p.bare[open]) continue;
    int depth = 0;
    std::size_t close = npos;
    std::vector<std::size_t> commas;
    for (std::size_t k = open; k < p.text.size(); ++k) {
      if (!p.bare[k]) continue;
      const char c = p.text[k];
      if (c == '{') ++depth;
      if (c == '}' && --depth == 0) {
        close = k;
        break;
      }
      // Commas of nested groups stay in their alternative: {a,{b,c}} splits into a and {b,c}, and
      // the recursion opens the second.
      if (c == ',' && depth == 1) commas.push_back(k);
    }
    if (close == npos) continue;  // an unmatched brace stands for itself
    std::vector<Piece> alternatives;
    if (!commas.empty()) {
      std::size_t start = open + 1;
      // The closing brace serves as the last cut, so {a,b} is cut at 2 and 4, and {a,} keeps its
      // empty second alternative.
      commas.push_back(close);
      for (std::size_t cut : commas) {
        alternatives.push_back(
            {p.text.substr(start, cut - start), std::vector<bool>(p.bare.begin() + static_cast<std::ptrdiff_t>(start),
                                                                  p.bare.begin() + static_cast<std::ptrdiff_t>(cut))});
        start = cut + 1;
      }
    } else {
      bool all_bare = true;
      for (std::size_t k = open + 1; k < close; ++k) all_bare = all_bare && p.bare[k];
      auto seq = all_bare ? sequence(std::string_view(p.text).substr(open + 1, close - open - 1)) : std::nullopt;
      if (!seq) continue;  // {a} or {}: stands for itself
      // Generated characters are marked as not bare, so none of them can open or split a group on
      // the next pass.
      for (auto& s : *seq) alternatives.push_back({s, std::vector<bool>(s.size(), false)});
    }
    if (alternatives.size() > kMaxBraceWords) return false;
    for (auto& alt : alternatives) {
      Piece next;
      next.text = p.text.substr(0, open) + alt.text + p.text.substr(close + 1);
      next.bare.assign(p.bare.begin(), p.bare.begin() + static_cast<std::ptrdiff_t>(open));
      next.bare.insert(next.bare.end(), alt.bare.begin(), alt.bare.end());
      next.bare.insert(next.bare.end(), p.bare.begin() + static_cast<std::ptrdiff_t>(close + 1), p.bare.end());
      // Resuming at open reaches groups inside the alternative and after it, so {a,b}{1..2} gives
      // a1 a2 b1 b2, without retrying earlier braces that stood for themselves.
      if (!expand(next, out, open)) return false;
      if (out.size() > kMaxBraceWords) return false;
    }
    return true;
  }
  out.push_back(p);
  return true;
}

}  // namespace

bool expand_braces(RawWord raw, std::vector<ShellWord>& out) {
  // An assignment's value is not brace-expanded.
  if (raw.word.assignment || raw.word.text.find('{') == std::string::npos) {
    out.push_back(std::move(raw.word));
    return true;
  }
  std::vector<Piece> pieces;
  const bool ok = expand({raw.word.text, raw.bare}, pieces, 0);
  if (!ok) {
    // Marking the unexpanded word as braced makes literal() false, so its text is not taken for
    // what bash passes.
    raw.word.braced = true;
    out.push_back(std::move(raw.word));
    return false;
  }
  if (pieces.size() == 1 && pieces[0].text == raw.word.text) {
    out.push_back(std::move(raw.word));
    return true;
  }
  for (auto& piece : pieces) {
    if (piece.text.empty()) continue;  // bash drops a word that expands to nothing
    // The copy keeps the source position and the other flags, so all words from one group share
    // the same begin and end.
    ShellWord w = raw.word;
    w.text = std::move(piece.text);
    w.braced = true;
    w.plain = false;
    out.push_back(std::move(w));
  }
  return true;
}

}  // namespace varnolt::mission::shell
