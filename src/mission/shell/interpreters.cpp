/*
 * Decides whether running one parsed command also runs further code, and whether that code's text
 * is known. code_run_by picks a reader from the program's name; the reader walks the words after
 * c.program and answers none, script or unresolved with a reason. Script text comes only from
 * shells, eval and trap, whose code is itself shell commands. The readers for shells and for
 * language interpreters share code_on_input, which they reach when their options leave no script
 * file or code on the command line. Nothing is kept between calls, and the interpreter table is
 * constant.
 */
#include "mission/shell/interpreters.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "mission/shell/reader.hpp"

namespace varnolt::mission::shell {
namespace {

Code none() { return {}; }
Code script(std::string text) { return {Code::Kind::script, std::move(text)}; }
Code unresolved(std::string why) { return {Code::Kind::unresolved, std::move(why)}; }

// A path that names a stream rather than a file: what is read from it is not known.
bool stream_path(const ShellWord& w) {
  // The test is on the text alone, nothing is opened: /dev/stdin, /dev/fd/63 and /proc/self/fd/0
  // all match by prefix.
  const std::string& t = w.text;
  return w.substituted || t == "-" || t.starts_with("/dev/") || t.starts_with("/proc/");
}

// The code a program reads on its standard input: a written-out here-document or here-string,
// a file, or what the pipeline or the caller gives it.
Code code_on_input(const SimpleCommand& c, const std::string& who, bool shell) {
  // Keeps the last input redirection, since a later one replaces an earlier one in the shell: in
  // `bash <a <<< 'ls'` the here-string is the code. Output redirections are passed over.
  const ShellRedirection* input = nullptr;
  for (const auto& r : c.redirections)
    if (r.op == "<" || r.op == "<<" || r.op == "<<-" || r.op == "<<<" || r.op == "<&" || r.op == "<>") input = &r;
  if (input && (input->op == "<" || input->op == "<>")) {
    if (stream_path(input->target) || !input->target.literal()) return unresolved("code de " + who + " lu d'un flux");
    return none();  // a script file, run like any program
  }
  // The prefix covers <<, <<- and <<<. A body that the shell expands first is not the text that
  // will run, so only a literal one can be used.
  if (input && input->op.starts_with("<<")) {
    if (!input->body_literal) return unresolved("here-document développé donné à " + who);
    // The body is commands only to a shell: `bash <<< 'ls'` gives the script "ls", while the same
    // body given to python is unresolved.
    if (shell) return script(input->body);
    return unresolved("code donné à " + who);
  }
  if (input) return unresolved("code de " + who + " lu d'un descripteur");
  // Reading a pipe and reading the caller's input are both unresolved; only the reason differs.
  if (c.stage > 0 || c.group_stage > 0) return unresolved("code lu sur l'entrée de " + who);
  return unresolved(who + " lit son code sur son entrée");
}

// Finds a shell's code in the order -c, script file, standard input. The loop collects option
// letters and leaves k on the first operand, which is the code when -c was seen anywhere before
// it: `bash -ec 'ls' x` stops at 'ls' and gives "ls", x being only a parameter of that code.
Code shell_code(const SimpleCommand& c, const std::string& who) {
  const auto& words = c.words;
  bool dash_c = false, dash_s = false;
  std::size_t k = c.program + 1;
  for (; k < words.size(); ++k) {
    const std::string& a = words[k].text;
    // Before -c an expansion could turn into any option, -c included, so nothing after it can be
    // placed. After -c it stands where the code is expected, and the literal test past the loop
    // settles it.
    if (!words[k].literal()) {
      if (dash_c) break;  // the code itself: judged below
      return unresolved("expansion dans les options de " + who);
    }
    if (a == "--" || a == "-") {
      ++k;
      break;
    }
    // Steps over the option's file, which would otherwise be taken for the script operand.
    if (a == "--rcfile" || a == "--init-file") {
      ++k;
      continue;
    }
    if (a.starts_with("--")) continue;
    if (a.size() > 1 && (a[0] == '-' || a[0] == '+')) {
      for (std::size_t p = 1; p < a.size(); ++p) {
        if (a[p] == 'c') dash_c = true;
        if (a[p] == 's') dash_s = true;
        // The option's name is the next word: in `bash -eo pipefail -c 'ls'` the o passes over
        // pipefail, so the walk reaches -c instead of stopping at a false operand.
        if (a[p] == 'o' || a[p] == 'O') {
          ++k;
          break;
        }
      }
      continue;
    }
    break;
  }
  if (dash_c) {
    if (k >= words.size()) return none();  // bash refuses -c without code
    if (!words[k].literal()) return unresolved("code de " + who + " construit par une expansion");
    return script(words[k].text);
  }
  // With -s the operands are parameters and the code still comes from the input, so `bash -s a`
  // goes on to code_on_input.
  if (k < words.size() && !dash_s) {
    if (stream_path(words[k])) return unresolved("code de " + who + " lu d'un flux");
    if (!words[k].literal()) return unresolved("script de " + who + " nommé par une expansion");
    return none();
  }
  return code_on_input(c, who, true);
}

// One row of the table. Short options are sets of letters. code_long holds names without dashes,
// because interpreter_code strips them, while no_input is compared with the whole word and keeps
// its dashes.
struct Interpreter {
  std::string_view name = {};
  std::string_view code_short = {};               // options whose value (or the rest) is code: python -c
  std::vector<std::string_view> code_long = {};   // node --eval
  std::string_view valued_short = {};             // options that take the next word, not code
  std::vector<std::string_view> no_input = {};    // options with which it reads no code: --version, -m
  std::vector<std::string_view> code_verbs = {};  // subcommands that run given code: deno eval
  bool verbs = false;                             // its first operand is a subcommand (deno, bun)
};

// Names here are what family() returns, so a row must not end in a digit or a dot, or it can't be
// found. The table is static because find_interpreter hands out pointers into it.
const std::vector<Interpreter>& interpreters() {
  static const std::vector<Interpreter> kAll = {
      {"python", "c", {}, "WXQ", {"-m", "--version", "-V", "--help", "-h"}},
      {"pypy", "c", {}, "WX", {"-m", "--version", "-V", "--help", "-h"}},
      {"node", "ep", {"eval", "print"}, "r", {"--test", "--version", "-v", "--help", "-h", "--check", "-c", "--run"}},
      {"deno", "", {}, "", {"--version", "-V", "--help", "-h"}, {"eval", "repl"}, true},
      {"bun", "ep", {"eval", "print"}, "", {"--version", "-v", "--help", "-h"}, {}, true},
      {"perl", "eE", {}, "", {"-v", "-V", "--version", "-h", "--help", "-c"}},
      {"ruby", "e", {}, "rIE", {"-v", "--version", "-h", "--help"}},
      {"php", "rBRFE", {}, "cdzt", {"-v", "--version", "-h", "--help", "-l", "-m", "-i", "-S"}},
      {"lua", "e", {}, "l", {"-v"}},
      {"luajit", "e", {}, "lbj", {"-v"}},
      {"rscript", "e", {}, "", {"--version", "--help"}},
      {"r", "e", {}, "", {"--version", "--help"}},
      {"tclsh", "", {}, "", {}},
      {"osascript", "e", {}, "", {}},
  };
  return kAll;
}

// python3, python3.12, pypy3 and nodejs are their family's.
std::string_view family(std::string_view name) {
  // python3.12 loses 2, 1, the dot and 3 in turn and becomes python. The result is mostly a view
  // into `name`, so it must not outlive it. A name made only of digits becomes empty and matches
  // no row.
  std::string_view base = name;
  while (!base.empty() && (is_digit(base.back()) || base.back() == '.')) base.remove_suffix(1);
  if (base == "nodejs") return "node";
  return base;
}

// Null when the name belongs to no family of the table; otherwise the pointer stays valid for the
// whole run.
const Interpreter* find_interpreter(std::string_view name) {
  const std::string_view f = family(name);
  for (const auto& i : interpreters())
    if (i.name == f) return &i;
  return nullptr;
}

bool one_of(std::string_view x, const std::vector<std::string_view>& list) {
  return std::find(list.begin(), list.end(), x) != list.end();
}

// Follows the same path as shell_code but never answers script, as the code is in another
// language. A script file answers none, and code given on the line or by a stream is unresolved.
// For a program with subcommands the first operand is judged as a subcommand, not as a file.
Code interpreter_code(const SimpleCommand& c, const Interpreter& in, const std::string& who) {
  const auto& words = c.words;
  std::size_t k = c.program + 1;
  for (; k < words.size(); ++k) {
    const std::string& a = words[k].text;
    if (!words[k].literal() && a.starts_with("-")) return unresolved("expansion dans les options de " + who);
    if (a == "--") {
      ++k;
      break;
    }
    // Comes before the other option tests: `python --version` has no operand, so it would
    // otherwise go on to code_on_input and end up unresolved.
    if (one_of(a, in.no_input)) return none();
    if (a.starts_with("--")) {
      // Cuts the dashes and any value: in --eval=x the = is at 6, so 4 characters are kept,
      // "eval".
      const std::string option = a.substr(2, a.find('=') == std::string::npos ? std::string::npos : a.find('=') - 2);
      if (one_of(option, in.code_long)) return unresolved("code donné à " + who);
      continue;
    }
    if (a.size() > 1 && a[0] == '-') {
      for (std::size_t p = 1; p < a.size(); ++p) {
        // Letters are read from left to right, so `python -uc` finds c after u, but in `python
        // -Wc` the W claims the rest of the word and c is never read as an option.
        if (in.code_short.find(a[p]) != std::string_view::npos) return unresolved("code donné à " + who);
        if (in.valued_short.find(a[p]) != std::string_view::npos) {
          // A valued letter that ends its word takes the next one: `python -W ignore x.py` skips
          // ignore and stops at x.py.
          if (p + 1 == a.size()) ++k;
          break;
        }
      }
      continue;
    }
    break;
  }
  if (k < words.size()) {
    // `deno eval` is unresolved and `deno run x.ts` is none. bun lists no such subcommand, so its
    // operand is never code.
    if (in.verbs) {
      if (one_of(words[k].text, in.code_verbs)) return unresolved("code donné à " + who + " " + words[k].text);
      return none();
    }
    if (words[k].text == "-" || stream_path(words[k])) return unresolved("code de " + who + " lu d'un flux");
    return none();  // a script file
  }
  // Without a subcommand, deno is unresolved because it has verbs that run code; bun is none.
  if (in.verbs) {
    if (!in.code_verbs.empty()) return unresolved(who + " sans sous-commande");
    return none();
  }
  return code_on_input(c, who, false);
}

// awk's program: one that starts commands of its own (system(), a pipe, getline from a command).
Code awk_code(const SimpleCommand& c, const std::string& who) {
  // The program is the first operand, so the values of -v and -F must be stepped over to find it.
  // The search is for plain substrings and errs on the strict side: `awk '$1 || $2'` holds a | and
  // is unresolved too.
  const auto& words = c.words;
  for (std::size_t k = c.program + 1; k < words.size(); ++k) {
    const std::string& a = words[k].text;
    if (a == "-f" || a.starts_with("--file")) return none();  // a program file
    if (a == "-v" || a == "-F") {
      ++k;
      continue;
    }
    if (a.size() > 1 && a[0] == '-') continue;
    if (!words[k].literal()) return unresolved("programme de " + who + " construit par une expansion");
    if (a.find("system") != std::string::npos || a.find('|') != std::string::npos ||
        a.find("getline") != std::string::npos)
      return unresolved(who + " qui lance des commandes");
    return none();
  }
  return none();
}

// Joins the words with blanks as eval does before it reads them: `eval ls '-l'` gives "ls -l". One
// expansion leaves the whole text unknown, since the pieces can't be parsed apart.
Code eval_code(const SimpleCommand& c) {
  std::string text;
  for (std::size_t k = c.program + 1; k < c.words.size(); ++k) {
    if (!c.words[k].literal()) return unresolved("eval de code construit par une expansion");
    text += (text.empty() ? "" : " ") + c.words[k].text;
  }
  return text.empty() ? none() : script(text);
}

// Judges only how the file is named; a literal path is a script file like any other and its
// contents are not looked at.
Code source_code(const SimpleCommand& c, const std::string& who) {
  if (c.program + 1 >= c.words.size()) return none();
  const ShellWord& file = c.words[c.program + 1];
  if (stream_path(file)) return unresolved("code de " + who + " lu d'un flux");
  if (!file.literal()) return unresolved("fichier de " + who + " nommé par une expansion");
  return none();
}

// Setting a trap takes an action and at least one signal: `trap 'ls' EXIT` gives the script "ls".
Code trap_code(const SimpleCommand& c) {
  std::size_t k = c.program + 1;
  while (k < c.words.size() && (c.words[k].text == "-p" || c.words[k].text == "-l" || c.words[k].text == "-P")) ++k;
  if (k < c.words.size() && c.words[k].text == "--") ++k;
  if (k >= c.words.size() || k + 1 >= c.words.size()) return none();  // trap -p, trap SIG: sets nothing
  const ShellWord& action = c.words[k];
  // `-` restores the signal's default and an empty action ignores the signal, so neither runs
  // code.
  if (action.text == "-" || action.text.empty()) return none();
  if (!action.literal()) return unresolved("code de trap construit par une expansion");
  return script(action.text);
}

// Finds the letter inside a cluster, such as C in -tC, but not in a word that starts with two
// dashes. It looks at every word and doesn't stop at an operand or at --.
bool has_option(const SimpleCommand& c, char letter) {
  for (std::size_t k = c.program + 1; k < c.words.size(); ++k) {
    const std::string& a = c.words[k].text;
    if (a.size() > 1 && a[0] == '-' && a[1] != '-' && a.find(letter) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// Names are compared whole, with no version stripped, which is why ksh93 has its own entry.
bool is_shell_program(std::string_view name) {
  static constexpr std::array<std::string_view, 14> kShells = {"sh",  "bash", "zsh",  "ksh",  "dash",  "fish", "ash",
                                                               "csh", "tcsh", "mksh", "yash", "rbash", "hush", "ksh93"};
  return std::find(kShells.begin(), kShells.end(), name) != kShells.end();
}

// Table names match by family, so python3.12 counts; the names in kOthers must match exactly.
bool is_interpreter(std::string_view name) {
  static constexpr std::array<std::string_view, 10> kOthers = {"npx",  "bunx", "pnpx",   "awk", "gawk",
                                                               "mawk", "nawk", "jshell", "irb", "ts-node"};
  return find_interpreter(name) != nullptr || std::find(kOthers.begin(), kOthers.end(), name) != kOthers.end();
}

// The readers start at c.program + 1, so a command without a program has to leave before any of
// them is called.
Code code_run_by(const SimpleCommand& c) {
  if (c.program == npos) return none();
  const std::string& name = c.program_name;
  if (is_shell_program(name)) return shell_code(c, name);
  if (name == "eval") return eval_code(c);
  if (name == "source" || name == ".") return source_code(c, name);
  if (name == "trap") return trap_code(c);
  // These builtins take a command as an option's value. It is not extracted, so the option's
  // presence is enough to leave the command unresolved.
  if ((name == "mapfile" || name == "readarray") && has_option(c, 'C')) return unresolved(name + " -C lance du code");
  if ((name == "complete" || name == "compgen") && has_option(c, 'C')) return unresolved(name + " -C lance du code");
  if (name == "bind" && has_option(c, 'x')) return unresolved("bind -x lance du code");
  if (name == "fc") return unresolved("fc relance des commandes de l'historique");
  // A definition can change what a later name means; `alias` alone or `alias x` only prints.
  if (name == "alias") {
    for (std::size_t k = c.program + 1; k < c.words.size(); ++k)
      if (c.words[k].text.find('=') != std::string::npos) return unresolved("alias défini dans la ligne");
    return none();
  }
  if (name == "hash" && has_option(c, 'p')) return unresolved("hash -p change le programme d'un nom");
  if (name == "enable" && has_option(c, 'f')) return unresolved("enable -f charge du code");
  if (name == "awk" || name == "gawk" || name == "mawk" || name == "nawk") return awk_code(c, name);
  // Passes the name as given rather than the family's, so that a reason says python3 and not
  // python.
  if (const Interpreter* in = find_interpreter(name)) return interpreter_code(c, *in, name);
  return none();
}

}  // namespace varnolt::mission::shell
