// What a permission dialog names, read by its content: the command (its lines as the program
// has them, the rows the screen wrapped joined), the file, the address; and whether the remember
// labels name the command's own words.
#include <algorithm>
#include <cctype>

#include "mission/screens/reader.hpp"

namespace varnolt::screens {
namespace {

// The command, file or address a permission dialog names, read by its content; empty when it
// cannot be told apart from the rest of the dialog.
class NamedReader {
 public:
  NamedReader(const Reader& r, const std::vector<std::string>& lines, const Frame& frame, std::size_t title,
              std::size_t question)
      : r_(r), lines_(lines), frame_(frame), title_(title), question_(question) {}

  NamedRead read(const ToolTitle& tool, std::string_view title_rest, std::string_view question_text) {
    switch (tool.names) {
      case NamedBy::command:
        out_.named = command();
        break;
      case NamedBy::file:
        out_.named = file(title_rest, question_text);
        break;
      case NamedBy::address:
        out_.named = address();
        break;
    }
    if (out_.named.empty()) out_.unresolved.clear();
    return std::move(out_);
  }

 private:
  // A line inside the frame without the frame: a box's bar and the blank after it go, and the
  // box's right edge with the blanks before it.
  std::string_view inner(std::string_view raw) const {
    if (frame_.boxed) {
      raw = mission::trim_leading_white_space(raw);
      std::size_t pos = 0;
      if (!raw.empty() && r_.is_bar(next_code_point(raw, pos))) raw.remove_prefix(pos);
      if (raw.starts_with(' ')) raw.remove_prefix(1);
      while (!raw.empty()) {
        const std::size_t start = mission::last_code_point_start(raw);
        std::size_t p = start;
        if (!is_frame_char(next_code_point(raw, p))) break;
        raw = raw.substr(0, start);
      }
    }
    while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
    return raw;
  }

  // The last column a command's line may take before the program breaks it.
  // A command indented under its title outside a box is wrapped short of the indent as well.
  std::size_t wrap_limit() const {
    constexpr std::size_t kIndentedMargin = 4;
    const std::size_t margin = frame_.boxed ? 4 + r_.w.command_wrap_margin
                               : indented_  ? std::max(r_.w.command_wrap_margin, kIndentedMargin)
                                            : r_.w.command_wrap_margin;
    return frame_.width > margin ? frame_.width - margin : 0;
  }

  // How the program may have broken a command's row from the next one: the next row's first word
  // (after the blank a release may carry) would not have fitted after it, or the row takes every
  // column up to the limit (a word longer than the line broken inside it). `slack`: the columns
  // the limit may be off by.
  enum class Break { line, at_blank, in_word };
  Break break_after(std::size_t line, std::string_view next, std::size_t slack) const {
    const std::size_t limit = wrap_limit();
    if (limit == 0) return Break::line;  // no frame to measure by: the menu is not read whole anyway
    const bool always_carries = r_.w.wrap_carries_blank;
    const bool carried = next.starts_with(' ');
    const std::string_view rest = carried ? next.substr(1) : next;
    if (rest.empty() || rest.front() == ' ') return Break::line;
    const std::size_t end = end_column(lines_[line]);
    if (!carried && end >= limit) return Break::in_word;
    // A release that always carries the blank it broke at starts no row it broke at a blank
    // without one.
    if (carried || !always_carries) {
      const std::size_t word = code_points(rest.substr(0, std::min(rest.find(' '), rest.size())));
      if (end + 1 + word + slack > limit) return Break::at_blank;
    }
    if (!always_carries && !carried && end + slack >= limit) return Break::in_word;
    return Break::line;
  }

  static void append_break(std::string& out, Break at, std::string_view next) {
    if (at == Break::line) out += '\n';
    if (at == Break::at_blank && !next.starts_with(' ')) out += ' ';
  }

  // The command's rows joined where the program broke them at the width the release is known to
  // wrap at (at a blank with the blank, inside a word with nothing between), else kept apart by a
  // line break. A break that the program could have made, the width being known within a few
  // columns only, looks the same as a line break of the command's own: it is a doubt, and the
  // other reading (each doubtful break the other way) is kept for the hard-deny list.
  std::string join(const std::vector<std::pair<std::size_t, std::string_view>>& parts) {
    constexpr std::size_t kWidthSlack = 8;
    std::string out;
    std::string& other = out_.other;
    other.clear();
    std::size_t doubts = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      out.append(parts[i].second);
      other.append(parts[i].second);
      if (i + 1 == parts.size()) break;
      const std::string_view next = parts[i + 1].second;
      const Break exact = break_after(parts[i].first, next, 0);
      const Break loose = break_after(parts[i].first, next, kWidthSlack);
      append_break(out, exact, next);
      append_break(other, exact == Break::line ? loose : Break::line, next);
      if (loose != Break::line) ++doubts;
    }
    if (doubts > 0)
      out_.unresolved = doubts == 1 ? "une ligne coupée par l'écran ou par la commande"
                                    : std::to_string(doubts) + " lignes coupées par l'écran ou par la commande";
    return out;
  }

  // The blocks that show what a file or an address tool acts on, the agent's text: between two
  // dashed rules, or in a box inside the dialog's frame.
  void mark_blocks() {
    std::optional<std::size_t> open;
    for (std::size_t i = title_ + 1; i < question_; ++i) {
      if (r_.rule_kind(lines_[i]) == Reader::RuleKind::dashed) {
        if (open) {
          for (std::size_t k = *open; k <= i; ++k) out_.content_lines.push_back(k);
          open.reset();
        } else {
          open = i;
        }
        continue;
      }
      std::string_view text = mission::trim_leading_white_space(inner(lines_[i]));
      std::size_t pos = 0;
      const char32_t c = text.empty() ? 0 : next_code_point(text, pos);
      if (r_.is_top_corner(c) || r_.is_bar(c) || is_one_of(r_.w.bottom_corners, c) || is_one_of(r_.w.dashed_rules, c))
        out_.content_lines.push_back(i);
    }
  }

  std::optional<std::size_t> dashed_after(std::size_t from) const {
    for (std::size_t i = from; i < question_; ++i)
      if (r_.rule_kind(lines_[i]) == Reader::RuleKind::dashed) return i;
    return std::nullopt;
  }

  bool is_note(std::string_view text) const {
    return with_ascii_lower(text, [&](std::string_view lower) { return starts_with_any(lower, r_.w.command_notes); });
  }

  // The command: between the first dashed rule under the title and the last one above the
  // question (a " │ " gutter on its lines once it takes several); without dashed rules, the lines
  // indented under the title but its last one, the tool's description, checked against the
  // tool-call line above the dialog where it shows.
  std::string command() {
    std::vector<std::pair<std::size_t, std::string_view>> parts;
    if (const auto open = dashed_after(title_ + 1)) {
      if (!(r_.w.command_layouts & kCommandBetweenRules)) return {};
      std::optional<std::size_t> close;
      for (std::size_t i = question_; i-- > *open + 1;)
        if (r_.rule_kind(lines_[i]) == Reader::RuleKind::dashed) {
          close = i;
          break;
        }
      if (!close) return {};
      // The tool's description, right under the title, is the agent's; so is the block.
      for (std::size_t i = title_ + 1; i < *open && !text_of(lines_[i]).empty(); ++i)
        if (!is_note(text_of(lines_[i]))) out_.content_lines.push_back(i);
      for (std::size_t i = *open; i <= *close; ++i) out_.content_lines.push_back(i);
      for (std::size_t i = *open + 1; i < *close; ++i) {
        std::string_view raw = inner(lines_[i]);
        const auto [c, column] = first_visible(raw);
        if (r_.is_bar(c) && column <= 2) {
          raw = mission::trim_leading_white_space(raw);
          std::size_t pos = 0;
          next_code_point(raw, pos);
          raw.remove_prefix(pos);
          if (raw.starts_with(' ')) raw.remove_prefix(1);
        } else if (raw.starts_with(' ')) {
          raw.remove_prefix(1);
        }
        parts.emplace_back(i, raw);
      }
      while (!parts.empty() && trim_white_space(parts.back().second).empty()) parts.pop_back();
      if (parts.size() == 1) parts[0].second = trim_white_space(parts[0].second);
      if (parts.empty() ||
          std::ranges::any_of(parts, [&](const auto& p) { return is_note(trim_white_space(p.second)); }))
        return {};
      return join(parts);
    }
    // Indented under the title: the block's lines, their common indent taken off (and the " │ "
    // gutter a command of several lines is drawn with), tips above it, notes below it.
    if (!(r_.w.command_layouts & kCommandIndented)) return {};
    indented_ = true;
    const std::size_t title_column = first_visible(inner(lines_[title_])).second;
    std::size_t indent = std::string_view::npos;
    bool block_ended = false;  // a line at the title's column stood below the block: notes follow
    bool in_note = false;      // the line above is a note's
    for (std::size_t i = title_ + 1; i < question_; ++i) {
      std::string_view raw = inner(lines_[i]);
      if (r_.rule_kind(lines_[i]) != Reader::RuleKind::none) continue;
      if (trim_white_space(raw).empty()) {
        // A blank inside the block is a line of the command; blanks around it are not.
        if (!parts.empty() && !block_ended) parts.emplace_back(i, std::string_view());
        in_note = false;
        continue;
      }
      const std::size_t column = first_visible(raw).second;
      if (column <= title_column) {
        // A tip above the block (the rest of it on the lines the screen wrapped it onto), or the
        // notes of a release that draws notes below it; any other line of the dialog's own is
        // none the release draws there.
        if (is_note(trim_white_space(raw)) || in_note) {
          in_note = true;
          continue;
        }
        if (parts.empty() || r_.w.command_notes.empty()) return {};
        block_ended = true;
        continue;
      }
      if (block_ended) return {};  // the block again under a note: not a shape the release draws
      in_note = false;
      indent = std::min(indent, column);
      parts.emplace_back(i, raw);
      out_.content_lines.push_back(i);
    }
    // The last line is the tool's description: a block of one line names no command.
    auto drop_blanks = [&] {
      while (!parts.empty() && parts.back().second.empty()) parts.pop_back();
    };
    drop_blanks();
    if (parts.size() < 2) return {};
    parts.pop_back();
    drop_blanks();
    for (auto& [line, text] : parts) {
      text.remove_prefix(std::min(indent, text.size()));
      std::size_t pos = 0;
      if (!text.empty() && r_.is_bar(next_code_point(text, pos))) {
        text.remove_prefix(pos);
        if (text.starts_with(' ')) text.remove_prefix(1);
      }
    }
    std::string command = join(parts);
    return matches_tool_call(command) ? command : std::string();
  }

  // The tool-call line of the conversation right above the dialog ("● Bash(npm test)", a long
  // one carried on lines indented under it), where it shows, must name the command as the block
  // reads it: each is wrapped at its own width, so they are compared with their white space
  // runs taken as one blank.
  bool matches_tool_call(const std::string& command) const {
    if (!frame_.top) return true;
    constexpr std::size_t kReach = 12;
    for (std::size_t i = *frame_.top, n = 0; i-- > 0 && n < kReach; ++n) {
      std::string_view first = trim_white_space(lines_[i]);
      const std::size_t mark = mark_at(r_.w.tool_call_marks, first);
      if (mark == 0) continue;
      first = trim_white_space(first.substr(mark));
      if (!first.starts_with("Bash(")) return true;  // another tool's line: says nothing here
      std::string call(first.substr(5));
      for (std::size_t k = i + 1; k < *frame_.top && lines_[k].starts_with("      "); ++k)
        call.append(" ").append(trim_white_space(lines_[k]));
      std::string said = one_blank(call);
      const std::string shown = one_blank(command);
      for (std::string_view cut : {"…)", "...)"})
        if (said.ends_with(cut)) return shown.starts_with(said.substr(0, said.size() - cut.size()));
      if (said.ends_with(')')) return shown == said.substr(0, said.size() - 1);
      return shown.starts_with(said);  // the rest of the line out of sight
    }
    return true;
  }

  // The file: on the title's own line, else the first line under the title; where the question
  // names a file, the same one.
  std::string file(std::string_view title_rest, std::string_view question_text) {
    mark_blocks();
    std::string_view named = trim_white_space(title_rest);
    for (std::size_t i = title_ + 1; i < question_ && named.empty(); ++i)
      if (r_.rule_kind(lines_[i]) == Reader::RuleKind::none) {
        named = text_of(lines_[i]);
        out_.content_lines.push_back(i);
      }
    if (named.empty()) return {};
    for (std::string_view lead : {"edit to ", "create "}) {
      const std::size_t at = question_text.find(lead);
      if (at == std::string_view::npos) continue;
      std::string_view asked = question_text.substr(at + lead.size());
      while (!asked.empty() && (asked.back() == '?' || asked.back() == ' ')) asked.remove_suffix(1);
      const std::size_t slash = named.rfind('/');
      const std::string_view base = slash == std::string_view::npos ? named : named.substr(slash + 1);
      if (asked != base && asked != named) return {};
    }
    return std::string(named);
  }

  // The address: the "url:" line of the block, else a line that is an address.
  std::string address() {
    mark_blocks();
    for (std::size_t i = title_ + 1; i < question_; ++i) {
      std::string_view text = text_of(lines_[i]);
      if (text.starts_with("url: ") || text.starts_with("prompt: ") || text.starts_with("https://") ||
          text.starts_with("http://"))
        out_.content_lines.push_back(i);
    }
    for (std::size_t i = title_ + 1; i < question_; ++i) {
      std::string_view text = text_of(lines_[i]);
      if (text.starts_with("url: ")) return std::string(trim_white_space(text.substr(5)));
      if (text.starts_with("https://") || text.starts_with("http://")) return std::string(text);
    }
    return {};
  }

  const Reader& r_;
  const std::vector<std::string>& lines_;
  const Frame& frame_;
  std::size_t title_;
  std::size_t question_;
  NamedRead out_;
  bool indented_ = false;  // the command is drawn indented under its title
};

// The words of a command as a remember label may name them: split at blanks, quotes and the
// shell's operators, a path also at its slashes.
bool command_holds_word(std::string_view command, std::string_view word) {
  constexpr std::string_view kSplit = " \t\n\"'`;|&()<>/";
  for (std::size_t at = command.find(word); at != std::string_view::npos; at = command.find(word, at + 1)) {
    const bool starts = at == 0 || kSplit.find(command[at - 1]) != std::string_view::npos;
    const std::size_t end = at + word.size();
    const bool ends = end == command.size() || kSplit.find(command[end]) != std::string_view::npos;
    if (starts && ends) return true;
  }
  return false;
}

// Whether a remember label in the shape the releases draw ("don't ask again for <commands>
// commands in <folder>", "don’t ask again for: <command> *") names a word the command does not
// hold: the program names the command's own words there. Paths, variables, marks of a cut ("…",
// "*") and words without a letter are the program's own rewriting and are not compared.

}  // namespace

NamedRead read_named(const Reader& r, const std::vector<std::string>& lines, const Frame& frame, std::size_t title,
                     std::size_t question, const ToolTitle& tool, std::string_view title_rest,
                     std::string_view question_text) {
  return NamedReader(r, lines, frame, title, question).read(tool, title_rest, question_text);
}

bool labels_name_another_command(const ClaudeWords& words, const DetectedPrompt& prompt) {
  for (const PromptChoice& choice : prompt.choices) {
    std::string_view label = choice.label;
    std::size_t at = std::string_view::npos;
    for (std::string_view lead : words.remember_leads)
      if (at = label.find(lead); at != std::string_view::npos) {
        label.remove_prefix(at + lead.size());
        break;
      }
    if (at == std::string_view::npos) continue;
    const std::size_t in_folder = label.find(" commands in ");
    if (in_folder != std::string_view::npos) {
      label = label.substr(0, in_folder);
    } else if (label.starts_with(':')) {
      label.remove_prefix(1);
    } else {
      continue;  // a wording the releases do not draw names nothing to compare
    }
    label = trim_white_space(label);
    if (label == "similar") continue;
    for (std::size_t pos = 0; pos < label.size();) {
      std::size_t end = label.find(' ', pos);
      if (end == std::string_view::npos) end = label.size();
      std::string_view word = label.substr(pos, end - pos);
      pos = end + 1;
      constexpr std::string_view kQuotes = "'\"\\";
      while (!word.empty() && kQuotes.find(word.front()) != std::string_view::npos) word.remove_prefix(1);
      while (!word.empty() && kQuotes.find(word.back()) != std::string_view::npos) word.remove_suffix(1);
      const bool letter = std::ranges::any_of(word, [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
      if (!letter || word == "and" || word.find_first_of("/$@") != std::string_view::npos ||
          word.find("…") != std::string_view::npos)
        continue;
      if (!command_holds_word(prompt.command, word)) return true;
    }
  }
  return false;
}

}  // namespace varnolt::screens
