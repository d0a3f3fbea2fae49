/*
 * Settles which program each parsed command runs. A resolver walks the commands by index, steps
 * past assignments and launchers, names the program, then judges it, and code found on the way (a
 * shell's script, find's -exec) is appended to the same list so that the walk reaches it later.
 * What cannot be known is kept as a reason on the command, and the first such reason becomes the
 * line's. The list grows during the walk, so references into it do not outlive an append. Dropping
 * empty commands is a separate pass that renumbers parents and function ranges.
 */
#include "mission/shell/runs.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "mission/shell/git.hpp"
#include "mission/shell/interpreters.hpp"
#include "mission/shell/launchers.hpp"
#include "mission/shell/reader.hpp"

namespace varnolt::mission::shell {
namespace {

// Variables that change which program runs or make a program run code of their own choosing:
// set in the line, what runs is not what the line shows.
bool risky_variable(std::string_view name) {
  static constexpr std::array<std::string_view, 27> kNames = {"PATH",
                                                              "BASH_ENV",
                                                              "ENV",
                                                              "PS4",
                                                              "PROMPT_COMMAND",
                                                              "SHELLOPTS",
                                                              "BASHOPTS",
                                                              "GLOBIGNORE",
                                                              "GIT_EXEC_PATH",
                                                              "GIT_SSH",
                                                              "GIT_SSH_COMMAND",
                                                              "GIT_PAGER",
                                                              "PAGER",
                                                              "GIT_EDITOR",
                                                              "EDITOR",
                                                              "VISUAL",
                                                              "GIT_ASKPASS",
                                                              "SSH_ASKPASS",
                                                              "GIT_EXTERNAL_DIFF",
                                                              "GIT_PROXY_COMMAND",
                                                              "NODE_OPTIONS",
                                                              "PERL5OPT",
                                                              "RUBYOPT",
                                                              "PYTHONSTARTUP",
                                                              "PYTHONPATH",
                                                              "PYTHONHOME",
                                                              "CDPATH"};
  if (std::find(kNames.begin(), kNames.end(), name) != kNames.end()) return true;
  // Families go by prefix, so LD_PRELOAD and GIT_CONFIG_COUNT both match. A percent sign cannot
  // stand in a name the shell assigns itself, but env accepts one, and bash imports functions
  // under such names.
  return name.starts_with("LD_") || name.starts_with("GIT_CONFIG") || name.starts_with("BASH_FUNC_") ||
         name.find('%') != std::string_view::npos;
}

// Cuts at the first =, then drops a final +, then cuts at the bracket: a[1]+=x gives a. Text
// without = is taken as a bare name, which the declare and export check relies on.
std::string assignment_name(std::string_view text) {
  std::string_view name = text.substr(0, text.find('='));
  if (name.ends_with("+")) name.remove_suffix(1);
  name = name.substr(0, name.find('['));
  return std::string(name);
}

void set_reason(SimpleCommand& c, std::string why) {
  // The first reason stays, so the order of the checks decides which one is reported.
  if (c.unresolved.empty()) c.unresolved = std::move(why);
}

class Resolver {
 public:
  // depth_ runs parallel to the commands: whatever appends a command must append its depth too, or
  // depth_[k] reads past the end.
  explicit Resolver(ShellCommand& out) : out_(out), depth_(out.commands.size(), 0) {}

  void run() {
    // The size is read again on each turn because resolve may append commands, and those must be
    // resolved as well.
    for (std::size_t k = 0; k < out_.commands.size(); ++k) resolve(k);
    // A function can replace any program name, so this reason is set outright and goes before
    // those of single commands.
    if (!out_.functions.empty()) out_.unresolved = "fonction définie dans la ligne";
    // Bash evaluates a variable's value again inside arithmetic, and a subscript there may hold a
    // substitution. Neither half is enough alone, and they may stand in different commands, so
    // this waits until the whole list has been walked.
    if (out_.unresolved.empty() && reads_variables_ && out_.arithmetic)
      out_.unresolved = "variable lue puis évaluée en arithmétique";
    if (out_.unresolved.empty())
      for (const auto& c : out_.commands)
        if (!c.unresolved.empty()) {
          out_.unresolved = c.unresolved;
          break;
        }
  }

 private:
  ShellCommand& out_;
  std::vector<int> depth_;
  GitState git_;
  bool reads_variables_ = false;
  // Variables the line itself sets to a plain word (x=rm): what $x names, for the hard-deny list.
  std::map<std::string, std::string> known_;

  // The plain word a $NAME or ${NAME} word stands for, when the line set it; empty otherwise.
  std::string known_value(const ShellWord& w) const {
    std::string_view t = w.text;
    // Quotes, dollar and braces come off in turn, so "${x}" looks up x. A form such as ${x:-y}
    // looks up x:-y, finds nothing and gives empty.
    if (t.starts_with("\"") && t.ends_with("\"") && t.size() > 1) t = t.substr(1, t.size() - 2);
    if (!t.starts_with("$")) return {};
    t.remove_prefix(1);
    if (t.starts_with("{") && t.ends_with("}")) t = t.substr(1, t.size() - 2);
    auto it = known_.find(std::string(t));
    return it == known_.end() ? std::string() : it->second;
  }

  void check_assignment(std::size_t k, const ShellWord& w) {
    const std::string name = assignment_name(w.text);
    if (risky_variable(name)) set_reason(out_.commands[k], "variable " + name + " définie dans la ligne");
    if (w.quoted_code) set_reason(out_.commands[k], "valeur qui contient du code");
  }

  // The code `text` that command k runs, read as commands of its own after the line's.
  void read_script(std::size_t k, const std::string& text) {
    // Counts scripts within scripts: a command at depth 16 has its own script left unread and is
    // marked instead.
    if (depth_[k] + 1 > kMaxDepth) {
      set_reason(out_.commands[k], "imbrication trop profonde");
      return;
    }
    ShellCommand sub;
    // The script is read into a list of its own, with indices from 0, and its empty commands are
    // dropped before the offset is applied, so parents and function ranges can be shifted by one
    // constant.
    read_syntax(text, sub, 0, Context{Origin::script, npos, npos, false, 0, 0});
    drop_empty(sub);
    if (!sub.readable) set_reason(out_.commands[k], "code illisible : " + sub.unreadable);
    const std::size_t offset = out_.commands.size();
    for (auto& sc : sub.commands) {
      if (out_.commands.size() >= kMaxCommands) {
        set_reason(out_.commands[k], "trop de commandes");
        break;
      }
      // With 5 commands already in the list, a script command whose parent was 0 now points at 5,
      // and one without a parent hangs from k, the command that runs the script.
      sc.parent = sc.parent == npos ? k : sc.parent + offset;
      out_.commands.push_back(std::move(sc));
      depth_.push_back(depth_[k] + 1);
    }
    for (auto& f : sub.functions) out_.functions.push_back({f.name, f.first + offset, f.last + offset});
    out_.arithmetic = out_.arithmetic || sub.arithmetic;
  }

  // find ... -exec CMD ... ; : CMD is a command of its own, run with the names find fills in.
  void read_find(std::size_t k) {
    // A copy, because the push_back below can move the commands while their words are still being
    // read.
    const SimpleCommand c = out_.commands[k];
    for (std::size_t n = c.program + 1; n < c.words.size(); ++n) {
      // An expansion might turn into -exec and a program when the line runs, so the search ends
      // here with a reason.
      if (!c.words[n].literal()) {
        set_reason(out_.commands[k], "expansion dans les arguments de find");
        return;
      }
      const std::string& a = c.words[n].text;
      if (a != "-exec" && a != "-execdir" && a != "-ok" && a != "-okdir") continue;
      // In find . -exec rm {} ; the action is word 2 and the end is word 5, so words 3 and 4
      // become the new command. An action with no words before its terminator is passed over.
      std::size_t end = n + 1;
      while (end < c.words.size() && c.words[end].text != ";" && c.words[end].text != "+") ++end;
      if (end == n + 1) continue;
      SimpleCommand run;
      run.words.assign(c.words.begin() + static_cast<std::ptrdiff_t>(n + 1),
                       c.words.begin() + static_cast<std::ptrdiff_t>(end));
      const std::size_t from = run.words.front().begin, to = run.words.back().end;
      // Word positions count from the source while c.text begins at text_offset: with an offset of
      // 10, words from 24 to 29 are c.text.substr(14, 5). When the positions do not fall inside
      // c.text, the text is left empty.
      if (from >= c.text_offset && to >= from && to - c.text_offset <= c.text.size()) {
        run.text = c.text.substr(from - c.text_offset, to - from);
        run.text_offset = from;
      }
      run.origin = Origin::launched;
      run.parent = k;
      run.pipeline = c.pipeline, run.stage = c.stage;
      run.group_pipeline = c.group_pipeline, run.group_stage = c.group_stage;
      // With {} in the program's place, the name comes from the files found.
      if (run.words.front().text.find("{}") != std::string::npos)
        set_reason(out_.commands[k], "programme trouvé par find");
      out_.commands.push_back(std::move(run));
      depth_.push_back(depth_[k] + 1);
      // The loop's own step then passes the terminator, so a second -exec in the same command is
      // read too.
      n = end;
    }
  }

  void resolve(std::size_t k) {
    std::size_t w = 0;
    {
      SimpleCommand& c = out_.commands[k];
      while (w < c.words.size() && c.words[w].assignment) check_assignment(k, c.words[w++]);
      // Nothing but assignments: no program runs, so program stays unset and the values are noted
      // for later commands.
      if (w == c.words.size()) {
        note_assignments(k);
        return;
      }
      c.first_word = w;
    }
    bool implied_shell = false;
    // Each turn passes one launcher. In sudo env A=1 rm x, w goes from 0 to 1, then past the
    // assignment to 3, where rm is no launcher and the loop ends. The guard bounds the turns by
    // the word count.
    for (std::size_t guard = 0; guard <= out_.commands[k].words.size(); ++guard) {
      SimpleCommand& c = out_.commands[k];
      const ShellWord& pw = c.words[w];
      if (!pw.literal()) break;
      const std::string name = program_base_name(pw.text);
      Launch l = read_launcher(c.words, w, name);
      if (!l.launcher) break;
      // Assignments between a launcher and its command, as in env PATH=x ls, take effect just like
      // leading ones. Options such as --opt=value are not names and are passed over.
      for (std::size_t m = w + 1; m < l.next && m < c.words.size(); ++m) {
        const std::string& t = c.words[m].text;
        const std::size_t eq = t.find('=');
        if (eq != std::string::npos && eq > 0 && !t.starts_with("-") && is_assignment_name(t.substr(0, eq)))
          check_assignment(k, c.words[m]);
      }
      if (!l.unresolved.empty()) {
        set_reason(c, l.unresolved);
        c.program = w;
        break;
      }
      if (!l.spliced.empty()) {
        // Spliced words have no place in the source, so begin and end are not set here; code that
        // cuts text by position tests the range first.
        std::vector<ShellWord> inserted;
        for (auto& part : l.spliced) {
          ShellWord sw;
          sw.text = std::move(part);
          sw.plain = false;
          inserted.push_back(std::move(sw));
        }
        const std::size_t at = std::min(l.next, c.words.size());
        c.words.insert(c.words.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
      }
      if (l.has_script) {
        // The launcher itself counts as the program, and what it runs follows as separate
        // commands. c must not be used after read_script, which can move the list.
        c.program = w;
        finish_program(k);
        read_script(k, l.script);
        return;
      }
      if (l.next >= c.words.size()) {
        c.program = w;  // a launcher with no command is the program
        implied_shell = l.shell;
        break;
      }
      w = l.next;
      c.program = w;
    }
    SimpleCommand& c = out_.commands[k];
    if (c.program == npos) c.program = w;
    finish_program(k);
    // This must follow finish_program, which would set the name back to the launcher's.
    // judge_program then sees sh.
    if (implied_shell) {
      c.program_name = "sh";
      set_reason(c, "shell lancé par " + program_base_name(c.words[c.program].text));
    }
    // Judged even when not resolved: what is known of it (git's verb behind {g..g}it) still counts.
    judge_program(k);
  }

  // x=rm on its own, in the line itself: later commands may name their program $x.
  void note_assignments(std::size_t k) {
    const SimpleCommand& c = out_.commands[k];
    // An assignment inside a substitution is made in a subshell and does not reach the line's
    // later commands.
    if (c.origin != Origin::top || c.parent != npos) return;
    for (const auto& w : c.words) {
      const std::size_t eq = w.text.find('=');
      const std::string name = w.text.substr(0, eq), value = w.text.substr(eq + 1);
      // A value that is empty, expanded or holds blanks removes the name instead, so that after
      // x=rm; x=$(y) the older rm no longer stands for $x.
      if (w.literal() && !w.substituted && is_assignment_name(name) && !value.empty() &&
          value.find_first_of(" \t\n") == std::string::npos)
        known_[name] = value;
      else
        known_.erase(assignment_name(w.text));
    }
  }

  void finish_program(std::size_t k) {
    SimpleCommand& c = out_.commands[k];
    const ShellWord& pw = c.words[c.program];
    c.program_name = program_base_name(pw.text);
    // Still unresolved below; the hard-deny list judges the program the line set it to.
    if (pw.expanded)
      if (std::string value = known_value(pw); !value.empty()) c.program_name = program_base_name(value);
    // program_end is an offset into c.text, just past the program's word, and is set only when the
    // word really lies inside that text.
    if (pw.end > pw.begin && pw.end >= c.text_offset && pw.end - c.text_offset <= c.text.size())
      c.program_end = pw.end - c.text_offset;
    if (pw.expanded) {
      set_reason(c, "programme nommé par une expansion");
    } else if (pw.braced) {
      // Reached only without an expansion. The test commands [ and [[ hold a pattern character
      // themselves, hence their exception in the next case.
      set_reason(c, "programme nommé par des accolades");
    } else if (pw.pattern && pw.text != "[" && pw.text != "[[") {
      set_reason(c, "programme nommé par un motif");
    }
    for (const auto& f : out_.functions)
      if (f.name == pw.text) set_reason(c, "fonction définie dans la ligne");
  }

  void judge_program(std::size_t k) {
    // A copy, since the branches below may append commands and so move the string it came from.
    const std::string name = out_.commands[k].program_name;
    if (name == "git" || name.starts_with("git-")) {
      GitRead g = read_git(out_.commands[k], git_);
      // git_ is one state handed to each git command in the order they are resolved, so that order
      // must be kept.
      SimpleCommand& c = out_.commands[k];
      c.git = std::move(g.line);
      c.git_clean_unforced = g.clean_unforced;
      if (!g.unresolved.empty()) set_reason(c, g.unresolved);
      return;
    }
    if (name == "find") {
      read_find(k);
      return;
    }
    // These fill variables with data the line does not show; run() pairs this flag with arithmetic
    // found anywhere in the line.
    if (name == "read" || name == "mapfile" || name == "readarray") reads_variables_ = true;
    if (name == "let") out_.arithmetic = true;
    if (name == "printf") {
      const auto& words = out_.commands[k].words;
      for (std::size_t n = out_.commands[k].program + 1; n < words.size(); ++n)
        if (words[n].text == "-v") reads_variables_ = true;
    }
    static constexpr std::array<std::string_view, 5> kDeclarers = {"export", "declare", "typeset", "local", "readonly"};
    if (std::find(kDeclarers.begin(), kDeclarers.end(), name) != kDeclarers.end()) {
      const SimpleCommand c = out_.commands[k];
      for (std::size_t n = c.program + 1; n < c.words.size(); ++n) {
        const std::string& t = c.words[n].text;
        if (t.starts_with("-")) {
          if (t.find('f') != std::string::npos) set_reason(out_.commands[k], "fonction exportée dans la ligne");
          if (t.find('i') != std::string::npos) out_.arithmetic = true;
          continue;
        }
        // In export PATH=x the assignment is an argument, so the check on leading words in resolve
        // never meets it.
        if (risky_variable(assignment_name(t)))
          set_reason(out_.commands[k], "variable " + assignment_name(t) + " définie dans la ligne");
        if (c.words[n].quoted_code && t.find('=') != std::string::npos)
          set_reason(out_.commands[k], "valeur qui contient du code");
        // export $x may name any variable, whereas export A=$x shows its name and passes.
        if (!c.words[n].literal() && t.find('=') == std::string::npos)
          set_reason(out_.commands[k], "variable nommée par une expansion");
      }
      return;
    }
    Code code = code_run_by(out_.commands[k]);
    if (code.kind == Code::Kind::unresolved) set_reason(out_.commands[k], code.text);
    // The commands read here are only appended; the loop in run() resolves them when it gets
    // there.
    if (code.kind == Code::Kind::script) read_script(k, code.text);
  }
};

}  // namespace

void drop_empty(ShellCommand& parsed) {
  std::vector<SimpleCommand>& all = parsed.commands;
  std::vector<std::size_t> new_index(all.size(), npos);
  // kept_before[k] counts the commands kept ahead of k, and the extra last entry serves ranges
  // that end at the end of the list.
  std::vector<std::size_t> kept_before(all.size() + 1, 0);
  std::vector<bool> dropped(all.size(), false);
  std::vector<SimpleCommand> kept;
  kept.reserve(all.size());
  for (std::size_t k = 0; k < all.size(); ++k) {
    kept_before[k] = kept.size();
    SimpleCommand& c = all[k];
    // Parents come before their children: their fate is known.
    std::size_t p = c.parent;
    bool climbed = false;
    while (p != npos && p < k && dropped[p]) p = all[p].parent, climbed = true;
    // Parents remain old indices up to this point, even for commands about to be dropped, because
    // a later child may climb through them. Only a kept command has its parent turned into a new
    // index below.
    c.parent = p;
    if (climbed) c.parent_word = npos;
    if (c.words.empty() && c.redirections.empty()) {
      dropped[k] = true;
      continue;
    }
    if (c.parent != npos) c.parent = c.parent < k ? new_index[c.parent] : npos;
    if (c.parent == npos) c.parent_word = npos;
    new_index[k] = kept.size();
    kept.push_back(std::move(c));
  }
  kept_before[all.size()] = kept.size();
  for (auto& f : parsed.functions) {
    // If command 1 of 4 is dropped, kept_before is 0 1 1 2 3, and a body spanning 1 to 3 becomes 1
    // to 2, the one command left of it.
    f.first = kept_before[std::min(f.first, all.size())];
    f.last = kept_before[std::min(f.last, all.size())];
  }
  all = std::move(kept);
}

void resolve_commands(ShellCommand& out) { Resolver(out).run(); }

}  // namespace varnolt::mission::shell
