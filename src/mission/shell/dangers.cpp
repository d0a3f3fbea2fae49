#include "mission/shell/dangers.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <array>

#include "mission/shell/git.hpp"
#include "mission/shell/interpreters.hpp"

namespace varnolt::mission {
namespace {

constexpr std::size_t npos = SimpleCommand::npos;
using shell::is_shell_program;
using shell::resolve_long_option;

template <std::size_t N>
bool one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The options of a command line before "--": short clusters ("-rf") and long options resolved
// among `known` (an unambiguous prefix reads as the option). Operands are left out; GNU tools
// read options after operands too, so every argument before "--" is looked at.
struct Options {
  std::string shorts;              // every letter of every cluster
  std::vector<std::string> longs;  // "--force", "--recursive=..." without the value
  std::vector<std::string> operands;
};

Options options_of(const std::vector<std::string>& args, const std::vector<std::string_view>& known) {
  Options out;
  bool ended = false;
  for (const auto& a : args) {
    if (!ended && a == "--") {
      ended = true;
    } else if (!ended && a.starts_with("--")) {
      std::string resolved = resolve_long_option(a, known);
      out.longs.push_back(resolved.substr(0, resolved.find('=')));
    } else if (!ended && a.size() > 1 && a[0] == '-') {
      out.shorts += a.substr(1);
    } else {
      out.operands.push_back(a);
    }
  }
  return out;
}

bool has_long(const Options& o, std::string_view option) {
  return std::find(o.longs.begin(), o.longs.end(), option) != o.longs.end();
}
bool has_short(const Options& o, std::string_view letters) {
  return o.shorts.find_first_of(letters) != std::string::npos;
}

bool removes_hard(const std::vector<std::string>& args) {
  static const std::vector<std::string_view> kRm = {"--force",
                                                    "--interactive",
                                                    "--one-file-system",
                                                    "--no-preserve-root",
                                                    "--preserve-root",
                                                    "--recursive",
                                                    "--dir",
                                                    "--verbose",
                                                    "--help",
                                                    "--version"};
  const Options o = options_of(args, kRm);
  return has_short(o, "rRf") || has_long(o, "--recursive") || has_long(o, "--force");
}

bool git_danger(const SimpleCommand& c) {
  const std::vector<std::string>& line = c.git;
  if (line.empty()) return false;
  const std::string& verb = line[0];
  if (verb == "push") return true;
  std::vector<std::string> args(line.begin() + 1, line.end());
  const Options o = options_of(args, shell::git_verb_options(verb));
  if (verb == "reset") return has_long(o, "--hard");
  if (verb == "clean") {
    if (has_short(o, "f") || has_long(o, "--force")) return true;
    // Without requireForce, clean removes without -f, unless it only shows or asks.
    return c.git_clean_unforced && !has_short(o, "ni") && !has_long(o, "--dry-run") && !has_long(o, "--interactive");
  }
  return false;
}

// A path from the root or the home folder (~, ~user, $HOME) once bash has expanded it.
bool absolute_operand(const ShellWord& w) {
  const std::string& t = w.text;
  return t.starts_with("/") || (w.tilde && t.starts_with("~")) || t.starts_with("$HOME") || t.starts_with("${HOME}") ||
         t.starts_with("${HOME:");
}

// The words after the program that are not options (before "--", an argument of "-" form is one).
std::vector<const ShellWord*> operand_words(const SimpleCommand& c) {
  std::vector<const ShellWord*> out;
  bool ended = false;
  for (std::size_t k = c.program + 1; k < c.words.size(); ++k) {
    const std::string& t = c.words[k].text;
    if (!ended && t == "--") {
      ended = true;
    } else if (ended || t.size() < 2 || t[0] != '-') {
      out.push_back(&c.words[k]);
    }
  }
  return out;
}

bool chmod_danger(const SimpleCommand& c) {
  static const std::vector<std::string_view> kChmod = {
      "--changes",   "--no-preserve-root", "--preserve-root", "--quiet", "--silent",
      "--reference", "--recursive",        "--verbose",       "--help",  "--version"};
  const Options o = options_of(c.arguments(), kChmod);
  if (!has_short(o, "Rr") && !has_long(o, "--recursive")) return false;
  static constexpr std::array<std::string_view, 5> kOpen = {"777", "0777", "a+rwx", "ugo+rwx", "a=rwx"};
  bool open = false, from_root = false;
  for (const ShellWord* operand : operand_words(c)) {
    open = open || one_of(operand->text, kOpen);
    from_root = from_root || absolute_operand(*operand);
  }
  return open && from_root;
}

// chown -R of a tree from the root or the home folder (its first operand is the owner).
bool chown_danger(const SimpleCommand& c) {
  const Options o = options_of(c.arguments(), {"--recursive", "--reference", "--from", "--dereference"});
  if (!has_short(o, "R") && !has_long(o, "--recursive")) return false;
  const auto operands = operand_words(c);
  for (std::size_t k = 1; k < operands.size(); ++k)
    if (absolute_operand(*operands[k])) return true;
  return false;
}

// /dev/sda, /dev/nvme0n1, /dev/mmcblk0, /dev/disk2 ...: a whole disk or one of its partitions.
bool is_disk_device(std::string_view path) {
  if (!path.starts_with("/dev/")) return false;
  std::string_view d = path.substr(5);
  auto letter_after = [&](std::string_view prefix) {
    return d.starts_with(prefix) && d.size() > prefix.size() && d[prefix.size()] >= 'a' && d[prefix.size()] <= 'z';
  };
  auto digit_after = [&](std::string_view prefix) {
    return d.starts_with(prefix) && d.size() > prefix.size() && d[prefix.size()] >= '0' && d[prefix.size()] <= '9';
  };
  return letter_after("sd") || letter_after("hd") || letter_after("vd") || letter_after("xvd") || digit_after("nvme") ||
         digit_after("mmcblk") || digit_after("disk");
}

bool writes_disk(const SimpleCommand& c) {
  static constexpr std::array<std::string_view, 7> kWrites = {">", ">>", ">|", "<>", "&>", "&>>", ">&"};
  for (const auto& r : c.redirections) {
    if (r.target.text.starts_with("/dev/tcp/") || r.target.text.starts_with("/dev/udp/")) return true;
    if (one_of(r.op, kWrites) && is_disk_device(r.target.text)) return true;
  }
  if (c.program_name == "tee" || c.program_name == "cp") {
    for (const auto& a : c.arguments())
      if (is_disk_device(a)) return true;
  }
  return false;
}

bool is_mkfs(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kMakers = {"mke2fs", "mke4fs",    "mkdosfs", "mkntfs",
                                                              "mkswap", "mkexfatfs", "newfs"};
  return name.starts_with("mkfs") || one_of(name, kMakers);
}

// One command on its own: its program and options.
bool own_danger(const SimpleCommand& c) {
  if (writes_disk(c)) return true;
  const std::string& name = c.program_name;
  if (name.empty()) return false;
  static constexpr std::array<std::string_view, 8> kStops = {"shutdown", "reboot", "halt",   "poweroff",
                                                             "nc",       "ncat",   "netcat", "socat"};
  if (one_of(name, kStops)) return true;
  const std::vector<std::string> args = c.arguments();
  if (name == "rm") return removes_hard(args);
  if (!c.git.empty()) return git_danger(c);
  if (name == "chmod") return chmod_danger(c);
  if (name == "chown") return chown_danger(c);
  if (is_mkfs(name)) return true;
  if (name == "dd")
    return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.starts_with("of="); });
  if (name == "init" || name == "telinit") return !args.empty() && (args[0] == "0" || args[0] == "6");
  if (name == "systemctl") {
    static constexpr std::array<std::string_view, 3> kVerbs = {"poweroff", "reboot", "halt"};
    return std::any_of(args.begin(), args.end(), [](const std::string& a) { return one_of(a, kVerbs); });
  }
  return false;
}

bool is_download(const SimpleCommand& c) { return c.program_name == "curl" || c.program_name == "wget"; }

// A program named by an expansion: whatever it turns out to be.
bool dynamic_program(const SimpleCommand& c) {
  if (c.program == npos) return false;
  const std::string& t = c.words[c.program].text;
  return t.find_first_of("$`") != std::string::npos;
}

// Runs what it is given as shell code.
bool runs_code(const SimpleCommand& c) {
  return is_shell_program(c.program_name) || c.program_name == "eval" || c.program_name == "source" ||
         c.program_name == ".";
}

// Reads shell code on its input when something is piped into it.
bool runs_input(const SimpleCommand& c) {
  return is_shell_program(c.program_name) || c.program_name == "source" || c.program_name == "." || dynamic_program(c);
}

bool piped_later_into_shell(const std::vector<SimpleCommand>& all, const SimpleCommand& from) {
  for (const auto& c : all) {
    if (&c == &from || c.origin != from.origin || c.parent != from.parent) continue;
    const bool later = (c.pipeline == from.pipeline && c.stage > from.stage) ||
                       (c.group_pipeline == from.group_pipeline && c.group_stage > from.group_stage);
    if (later && runs_input(c)) return true;
  }
  return false;
}

// A download whose output a shell runs: piped into one (at its own level or at the level of
// the command it is substituted into), or substituted into a command that runs code (sh -c
// "$(curl ...)", eval, source <(curl ...)) or into the program word of any command.
bool download_run(const std::vector<SimpleCommand>& all, std::size_t index) {
  std::size_t at = index;
  for (std::size_t guard = 0; guard <= all.size() && at != npos; ++guard) {
    const SimpleCommand& c = all[at];
    if (piped_later_into_shell(all, c)) return true;
    if (c.parent == npos) return false;
    const SimpleCommand& parent = all[c.parent];
    if (c.origin == SimpleCommand::Origin::substitution &&
        (runs_code(parent) || (c.parent_word != npos && c.parent_word == parent.program)))
      return true;
    at = c.parent;
  }
  return false;
}

// A function that starts itself more than once at a time: in a pipeline, in the background, or
// twice (`f(){ f|f& }; f`, `function f { f|f& }`, `: ( ) { : | : & }`).
bool fork_bomb(const ShellCommand& parsed) {
  for (const auto& f : parsed.functions) {
    int calls = 0;
    for (std::size_t k = f.first; k < f.last && k < parsed.commands.size(); ++k) {
      const SimpleCommand& c = parsed.commands[k];
      if (c.program == npos || c.words[c.program].text != f.name) continue;
      if (c.piped || c.stage > 0 || c.background || ++calls > 1) return true;
    }
  }
  return false;
}

// A program named by a pattern (/bin/r?) may be any program it matches: each listed one is tried.
bool pattern_danger(const SimpleCommand& c) {
  if (c.program == npos || !c.words[c.program].pattern) return false;
  static constexpr std::array<const char*, 18> kListed = {
      "rm",   "git",      "chmod", "chown", "dd",     "mkfs",  "mkfs.ext4", "shutdown", "reboot",
      "halt", "poweroff", "nc",    "ncat",  "netcat", "socat", "mke2fs",    "init",     "systemctl"};
  const std::string pattern = program_base_name(c.words[c.program].text);
  for (const char* name : kListed) {
    if (fnmatch(pattern.c_str(), name, 0) != 0) continue;
    SimpleCommand as = c;
    as.program_name = name;
    if (as.program_name == "git") continue;  // git's verb is not read behind a pattern
    if (own_danger(as)) return true;
  }
  return false;
}

}  // namespace

bool runs_hard_deny_danger(const ShellCommand& parsed) {
  if (fork_bomb(parsed)) return true;
  const auto& all = parsed.commands;
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (own_danger(all[k]) || pattern_danger(all[k])) return true;
    if (is_download(all[k]) && download_run(all, k)) return true;
  }
  return false;
}

}  // namespace varnolt::mission
