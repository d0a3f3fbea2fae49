/*
 * Works out what a git command line really asks for: which verb runs, with which arguments, and
 * whether something stops that from being known. read_git takes one parsed command, steps over
 * git's global options while collecting `-c` settings into a per-command Config, expands aliases
 * until a built-in verb turns up, and spells abbreviated long options in full. Reasons for doubt
 * travel as text in `unresolved`, where an empty string means no doubt. GitState carries aliases
 * and the clean.requireForce setting from one command to later ones, so commands must be read in
 * the order they run. The option tables and resolve_long_option also serve the danger checks,
 * which judge the resulting line.
 */
#include "mission/shell/git.hpp"

#include <algorithm>
#include <array>

#include "mission/shell/reader.hpp"

namespace varnolt::mission::shell {
namespace {

// Folds A to Z by hand, so the result does not depend on the locale and other bytes pass through
// unchanged. Configuration keys, alias names and false values go through here before they are
// compared with lower-case text.
std::string lower(std::string_view t) {
  std::string out(t);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// git's own verbs: an alias of the same name is never used for them.
bool builtin_verb(std::string_view verb) {
  // The array size must follow the list: a larger number would leave empty entries at the end, and
  // an empty verb would then match as built in. A verb missing from the table is looked up among
  // the aliases, so an addition here also changes which aliases are expanded.
  static constexpr std::array<std::string_view, 92> kVerbs = {"add",
                                                              "am",
                                                              "annotate",
                                                              "apply",
                                                              "archive",
                                                              "bisect",
                                                              "blame",
                                                              "branch",
                                                              "bundle",
                                                              "cat-file",
                                                              "check-attr",
                                                              "check-ignore",
                                                              "checkout",
                                                              "cherry",
                                                              "cherry-pick",
                                                              "clean",
                                                              "clone",
                                                              "commit",
                                                              "commit-tree",
                                                              "config",
                                                              "count-objects",
                                                              "describe",
                                                              "diff",
                                                              "diff-files",
                                                              "diff-index",
                                                              "diff-tree",
                                                              "difftool",
                                                              "fetch",
                                                              "for-each-ref",
                                                              "format-patch",
                                                              "fsck",
                                                              "gc",
                                                              "grep",
                                                              "hash-object",
                                                              "help",
                                                              "init",
                                                              "log",
                                                              "ls-files",
                                                              "ls-remote",
                                                              "ls-tree",
                                                              "merge",
                                                              "merge-base",
                                                              "mergetool",
                                                              "mv",
                                                              "notes",
                                                              "pull",
                                                              "push",
                                                              "range-diff",
                                                              "rebase",
                                                              "reflog",
                                                              "remote",
                                                              "repack",
                                                              "replace",
                                                              "reset",
                                                              "restore",
                                                              "rev-list",
                                                              "rev-parse",
                                                              "revert",
                                                              "rm",
                                                              "shortlog",
                                                              "show",
                                                              "show-branch",
                                                              "show-ref",
                                                              "sparse-checkout",
                                                              "stash",
                                                              "status",
                                                              "submodule",
                                                              "switch",
                                                              "symbolic-ref",
                                                              "tag",
                                                              "update-index",
                                                              "update-ref",
                                                              "var",
                                                              "verify-commit",
                                                              "version",
                                                              "worktree",
                                                              "write-tree",
                                                              "maintenance",
                                                              "prune",
                                                              "read-tree",
                                                              "send-pack",
                                                              "fetch-pack",
                                                              "filter-branch",
                                                              "fast-export",
                                                              "fast-import",
                                                              "mktag",
                                                              "mktree",
                                                              "name-rev",
                                                              "pack-objects",
                                                              "unpack-objects",
                                                              "whatchanged",
                                                              "credential"};
  return std::find(kVerbs.begin(), kVerbs.end(), verb) != kVerbs.end();
}

// Keys whose value is a program git runs, or that bring in such keys: set in the line, what git
// then runs is not known.
bool program_key(std::string_view key) {
  // Entries are written in lower case because apply_config folds the whole key before asking. A
  // new entry with a capital letter would not match.
  static constexpr std::array<std::string_view, 22> kExact = {"core.pager",
                                                              "core.editor",
                                                              "core.sshcommand",
                                                              "core.fsmonitor",
                                                              "core.hookspath",
                                                              "core.askpass",
                                                              "core.gitproxy",
                                                              "core.alternaterefscommand",
                                                              "sequence.editor",
                                                              "diff.external",
                                                              "credential.helper",
                                                              "gpg.program",
                                                              "uploadpack.packobjectshook",
                                                              "include.path",
                                                              "init.templatedir",
                                                              "protocol.allow",
                                                              "interactive.difffilter",
                                                              "web.browser",
                                                              "man.viewer",
                                                              "sendemail.smtpserver",
                                                              "core.worktree",
                                                              "ssh.variant"};
  if (std::find(kExact.begin(), kExact.end(), key) != kExact.end()) return true;
  // Families of keys have a free name in the middle, so they are matched by their start, and by
  // their end too where the section also holds harmless settings. For example
  // remote.origin.uploadpack matches through "remote." and ".uploadpack", while remote.origin.url
  // starts the same way but has none of the listed endings. For sections such as "filter." and
  // "pager." the start is enough.
  auto section = [&](std::string_view s) { return key.starts_with(s); };
  auto ends = [&](std::string_view s) { return key.ends_with(s); };
  return section("includeif.") || section("pager.") || section("filter.") || section("difftool.") ||
         section("mergetool.") || section("protocol.") || section("instaweb.") || section("man.") ||
         (section("diff.") && (ends(".command") || ends(".textconv"))) || (section("merge.") && ends(".driver")) ||
         (section("credential.") && ends(".helper")) || (section("gpg.") && ends(".program")) ||
         (section("remote.") && (ends(".uploadpack") || ends(".receivepack") || ends(".proxy") || ends(".vcs")));
}

// An empty value counts as false, which differs from a key with no '=' at all: apply_config turns
// that one into "true" before it gets here.
bool false_value(std::string_view v) {
  const std::string l = lower(v);
  return l == "false" || l == "no" || l == "off" || l == "0" || l.empty();
}

// git's split of an alias value into words: blanks apart, '...' and "..." quoting, \ escaping.
std::vector<std::string> split_alias(std::string_view v) {
  std::vector<std::string> out;
  std::string word;
  // Kept apart from word.empty() so that a quoted empty word ('' or "") still counts as a word
  // instead of vanishing.
  bool in_word = false;
  // Holds the quote character that is open, or 0 outside quotes; the other kind of quote is then
  // ordinary text.
  char quote = 0;
  for (std::size_t k = 0; k < v.size(); ++k) {
    const char c = v[k];
    if (!quote && (c == ' ' || c == '\t' || c == '\n')) {
      if (in_word) out.push_back(word), word.clear(), in_word = false;
      continue;
    }
    in_word = true;
    // The next character is taken as it is, even a blank or a quote, except inside single quotes,
    // where a backslash is plain text. A backslash that ends the value has nothing to escape and
    // falls through to be kept as a character.
    if (c == '\\' && k + 1 < v.size() && quote != '\'') {
      word += v[++k];
    } else if (!quote && (c == '\'' || c == '"')) {
      quote = c;
    } else if (quote && c == quote) {
      quote = 0;
    } else {
      word += c;
    }
  }
  // The last word has no blank after it to push it out. A quote left open ends up here too, with
  // what was gathered so far as its word.
  if (in_word) out.push_back(word);
  return out;
}

// What a set of configuration settings changes for reading the line. read_git uses one instance
// for the settings given to the command itself and a second one for what `git config` writes, so
// that a write is not applied to the command that makes it.
struct Config {
  std::map<std::string, std::string> aliases;
  bool clean_unforced = false;
  std::string unresolved;
};

// One key=value git is given for this run (or that a config write sets).
void apply_config(Config& cfg, std::string_view key_value, bool value_known) {
  // Splits at the first '=', so a value may itself contain '='. Without one, substr takes the
  // whole text as the key and the value becomes "true": `clean.requireForce` leaves the
  // requirement on, whereas `clean.requireForce=` has an empty value and turns it off.
  const std::size_t eq = key_value.find('=');
  const std::string key = lower(key_value.substr(0, eq));
  const std::string value = eq == std::string_view::npos ? "true" : std::string(key_value.substr(eq + 1));
  if (key.starts_with("alias.")) {
    // An alias whose text is not known could stand for any verb, so it is reported as unresolved
    // and not stored.
    if (!value_known) {
      cfg.unresolved = "alias git donné par une variable";
      return;
    }
    cfg.aliases[key.substr(6)] = value;  // alias names are read regardless of case
    return;
  }
  if (key == "clean.requireforce") {
    // An unknown value is taken as false, the case where clean removes without -f. The flag is
    // only ever raised here: a later true value for the same key does not lower it again.
    if (!value_known || false_value(value)) cfg.clean_unforced = true;
    return;
  }
  // When several such keys are given, the last one is the reason that remains.
  if (program_key(key)) cfg.unresolved = "git -c " + key + " lance un programme";
}

// git config ... as a write: the key and value it sets, when it sets one.
bool config_write(const std::vector<std::string>& args, std::string& key, std::string& value, bool& edits) {
  // These options take the next word as their value, which must not be counted as the key or the
  // value being set. The `--file=x` spelling needs no entry, since it is one word starting with a
  // dash and is skipped as such.
  static constexpr std::array<std::string_view, 8> kValued = {"--file",    "-f",        "--blob",  "--type",
                                                              "--default", "--comment", "--value", "--url"};
  // Forms that read or remove settings. One of these words anywhere among the scanned arguments
  // makes the whole command count as not setting a value, even with two operands present.
  static constexpr std::array<std::string_view, 16> kReads = {
      "--get",       "--get-all",        "--get-regexp",     "--get-urlmatch", "--list",          "-l",  "--unset",
      "--unset-all", "--remove-section", "--rename-section", "--get-color",    "--get-colorbool", "get", "list",
      "unset",       "remove-section"};
  std::vector<std::string> operands;
  bool reads = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& a = args[k];
    // `edits` is only raised, so the caller must start it at false. It is reported separately from
    // the return value because opening an editor matters even when no key and value are found.
    if (a == "--edit" || a == "-e" || a == "edit") edits = true;
    if (std::find(kReads.begin(), kReads.end(), a) != kReads.end()) reads = true;
    if (std::find(kValued.begin(), kValued.end(), a) != kValued.end()) {
      ++k;
      continue;
    }
    if (a.starts_with("-")) continue;
    // `set` is a subcommand word only ahead of the first operand; later it is an ordinary value.
    // So `--file x set alias.p push` skips `--file` and `x`, drops `set`, and leaves alias.p as
    // the key and push as the value.
    if (operands.empty() && (a == "set" || a == "rename-section")) continue;
    operands.push_back(a);
  }
  // A single operand, as in `git config user.name`, asks for the value and sets nothing. Operands
  // past the second are ignored. `key` and `value` are written only when the result is true.
  if (reads || operands.size() < 2) return false;
  key = operands[0];
  value = operands[1];
  return true;
}

}  // namespace

// Completes an abbreviation only when exactly one known option starts with it. With the reset
// options, `--ha` becomes `--hard`, but `--m` fits both `--mixed` and `--merge` and comes back
// unchanged, as does a name nothing matches. Short options and a bare `--` are returned untouched.
std::string resolve_long_option(std::string_view arg, const std::vector<std::string_view>& known) {
  if (!arg.starts_with("--") || arg.size() <= 2) return std::string(arg);
  const std::size_t eq = arg.find('=');
  const std::string_view name = arg.substr(0, eq);
  // Keeps the '=' with the value so that it can be put back as it was: with the clean options,
  // `--exc=build` becomes `--exclude=build`.
  const std::string_view value = eq == std::string_view::npos ? std::string_view() : arg.substr(eq);
  std::string_view found;
  int candidates = 0;
  for (auto option : known) {
    // An exact name wins at once, even when longer options begin with it. Without this, `--force`
    // for push would count as ambiguous with `--force-with-lease` and `--force-if-includes`.
    if (option == name) return std::string(arg);
    if (option.starts_with(name)) found = option, ++candidates;
  }
  if (candidates != 1) return std::string(arg);
  return std::string(found) + std::string(value);
}

// Supplies the names among which a verb's abbreviations are resolved. The lists are static, so the
// returned reference stays valid after the call. A verb without a list gets an empty one, which
// leaves its options as they were typed.
const std::vector<std::string_view>& git_verb_options(std::string_view verb) {
  static const std::vector<std::string_view> kNone;
  // Options that no check looks for belong here as well, because they decide whether a prefix is
  // ambiguous. Leaving out `--merge`, for example, would make `--m` resolve to `--mixed`.
  static const std::vector<std::string_view> kReset = {"--hard",
                                                       "--soft",
                                                       "--mixed",
                                                       "--merge",
                                                       "--keep",
                                                       "--quiet",
                                                       "--no-quiet",
                                                       "--patch",
                                                       "--intent-to-add",
                                                       "--no-refresh",
                                                       "--refresh",
                                                       "--recurse-submodules",
                                                       "--no-recurse-submodules",
                                                       "--pathspec-from-file",
                                                       "--pathspec-file-nul"};
  static const std::vector<std::string_view> kClean = {"--force", "--dry-run", "--quiet", "--exclude", "--interactive"};
  static const std::vector<std::string_view> kBranch = {"--delete",
                                                        "--force",
                                                        "--move",
                                                        "--copy",
                                                        "--list",
                                                        "--all",
                                                        "--remotes",
                                                        "--verbose",
                                                        "--quiet",
                                                        "--track",
                                                        "--no-track",
                                                        "--set-upstream-to",
                                                        "--unset-upstream",
                                                        "--contains",
                                                        "--no-contains",
                                                        "--merged",
                                                        "--no-merged",
                                                        "--column",
                                                        "--no-column",
                                                        "--sort",
                                                        "--points-at",
                                                        "--format",
                                                        "--show-current",
                                                        "--create-reflog",
                                                        "--edit-description",
                                                        "--ignore-case",
                                                        "--abbrev",
                                                        "--no-abbrev",
                                                        "--color",
                                                        "--no-color",
                                                        "--omit-empty",
                                                        "--recurse-submodules"};
  static const std::vector<std::string_view> kPush = {"--force",
                                                      "--force-with-lease",
                                                      "--force-if-includes",
                                                      "--delete",
                                                      "--all",
                                                      "--branches",
                                                      "--mirror",
                                                      "--tags",
                                                      "--follow-tags",
                                                      "--dry-run",
                                                      "--porcelain",
                                                      "--prune",
                                                      "--verbose",
                                                      "--quiet",
                                                      "--set-upstream",
                                                      "--no-verify",
                                                      "--verify",
                                                      "--atomic",
                                                      "--signed",
                                                      "--push-option",
                                                      "--repo",
                                                      "--receive-pack",
                                                      "--exec",
                                                      "--ipv4",
                                                      "--ipv6",
                                                      "--progress",
                                                      "--recurse-submodules",
                                                      "--thin",
                                                      "--no-thin"};
  if (verb == "reset") return kReset;
  if (verb == "clean") return kClean;
  if (verb == "branch") return kBranch;
  if (verb == "push") return kPush;
  return kNone;
}

// Reads the command in stages: global options, verb, aliases, long options, then the effect of a
// `git config`. c.program must be the index of the program word. A return during the global
// options leaves out.line empty, while a reason noted after that still comes with a filled line,
// so callers have to look at both fields. `state` is changed only by the `config` verb.
GitRead read_git(const SimpleCommand& c, GitState& state) {
  GitRead out;
  const auto& words = c.words;
  std::size_t k = c.program + 1;
  Config cfg;
  std::vector<std::string> line;
  const std::string& name = c.program_name;
  if (name.starts_with("git-")) {  // /usr/lib/git-core/git-push: git's push
    // Drops the four characters of "git-" to get the verb. Global options are not looked for in
    // this form, so `k` stays on the first argument and the words from there on are copied as
    // arguments.
    line.push_back(name.substr(4));
  } else {
    // Options whose value is a separate word. If one were missing here, its value, such as the
    // folder after -C, would be taken for the verb.
    static constexpr std::array<std::string_view, 6> kValued = {"-C",          "--git-dir",      "--work-tree",
                                                                "--namespace", "--super-prefix", "--attr-source"};
    static constexpr std::array<std::string_view, 21> kFlags = {"-p",
                                                                "--paginate",
                                                                "-P",
                                                                "--no-pager",
                                                                "--bare",
                                                                "--no-replace-objects",
                                                                "--no-lazy-fetch",
                                                                "--literal-pathspecs",
                                                                "--glob-pathspecs",
                                                                "--noglob-pathspecs",
                                                                "--icase-pathspecs",
                                                                "--no-optional-locks",
                                                                "--no-advice",
                                                                "--exec-path",
                                                                "--html-path",
                                                                "--man-path",
                                                                "--info-path",
                                                                "--version",
                                                                "-v",
                                                                "--help",
                                                                "-h"};
    for (; k < words.size(); ++k) {
      const std::string& a = words[k].text;
      // A brace expansion's words are known; still, git's line is then not the one written.
      if (words[k].braced && out.unresolved.empty()) out.unresolved = "option ou verbe git fait par des accolades";
      // The text of such a word is not what git receives: it could be an option, a value or the
      // verb, and the meaning of the words after it depends on which. Reading stops here, and this
      // reason replaces one noted for braces.
      if (words[k].expanded || words[k].pattern) {
        // The wording depends on position: in `git $X` the word may be an option or a verb, while
        // in `git --bare $X` an option came first and the word is reported as the verb.
        out.unresolved = a.starts_with("-") || k == c.program + 1 ? "option ou verbe git nommé par une expansion"
                                                                  : "verbe git nommé par une expansion";
        return out;
      }
      // The first word without a leading dash is the verb. `k` stays on it for the code after the
      // loop.
      if (!a.starts_with("-")) break;
      if (a == "-c") {
        if (k + 1 >= words.size()) break;
        // The setting could name an alias or a program, so its key has to be readable before
        // anything after it can be judged.
        if (!words[k + 1].literal()) {
          out.unresolved = "git -c donné par une expansion";
          return out;
        }
        apply_config(cfg, words[++k].text, true);
      } else if (a == "--config-env" || a.starts_with("--config-env=")) {
        // Accepts the value as the next word or after '=', where 13 is the length of
        // `--config-env=`. The text has the form key=VARIABLE, and the setting's value sits in the
        // environment, not in the line. So `--config-env=clean.requireForce=RF` passes on just the
        // key, marked as having an unknown value, and clean counts as unforced.
        std::string spec = a == "--config-env" ? (k + 1 < words.size() ? words[++k].text : "") : a.substr(13);
        const std::size_t eq = spec.find('=');
        apply_config(cfg, std::string_view(spec).substr(0, eq), false);
      } else if (a.starts_with("--exec-path=")) {
        // git looks for its own programs in that folder, so even a known verb no longer tells what
        // will run. The bare `--exec-path` is among the flags above, as it only prints the path.
        out.unresolved = "git --exec-path change ses programmes";
        return out;
      } else if (std::find(kValued.begin(), kValued.end(), a) != kValued.end()) {
        // Steps onto the option's value; the loop's own increment then moves past it.
        ++k;
      } else if (std::find(kFlags.begin(), kFlags.end(), a) == std::end(kFlags) && a.find('=') == std::string::npos &&
                 !a.starts_with("--list-cmds")) {
        // Not a flag, nor --git-dir=... and the like.
        out.unresolved = "option " + a + " de git inconnue";
        return out;
      }
    }
    // A program the configuration names keeps the command unresolved; its verb is still read.
    if (out.unresolved.empty()) out.unresolved = cfg.unresolved;
    // There was no verb, as in plain `git` or `git --version`. Returning here also keeps line[0]
    // valid below.
    if (k >= words.size()) return out;
    line.push_back(words[k].text);
    ++k;
  }
  // Both spellings meet here, with the verb in line[0] and `k` on the first argument, so `git push
  // x` and `git-push x` give the same line.
  for (; k < words.size(); ++k) line.push_back(words[k].text);
  // Aliases: this command's own, then those the line set earlier; never over a verb of git's.
  for (int guard = 0; guard < 10 && !builtin_verb(line[0]); ++guard) {
    const std::string wanted = lower(line[0]);
    auto it = cfg.aliases.find(wanted);
    const std::string* value = it != cfg.aliases.end() ? &it->second : nullptr;
    if (!value) {
      auto at = state.aliases.find(wanted);
      if (at != state.aliases.end()) value = &at->second;
    }
    if (!value) break;
    // An alias starting with '!' is handed to a shell instead of being read as git arguments. The
    // line keeps the alias name as its verb and the reason tells that what runs is unknown.
    if (value->starts_with("!")) {
      out.unresolved = "alias git qui lance un shell";
      break;
    }
    std::vector<std::string> expanded = split_alias(*value);
    // An alias with no words has no verb to offer; going on would move the command's first
    // argument into the verb's place.
    if (expanded.empty()) break;
    // The alias's words replace the verb and the typed arguments follow them. With the alias undo
    // set to `reset --hard`, `git undo HEAD~1` becomes `reset --hard HEAD~1`, and the loop stops
    // because reset is built in.
    expanded.insert(expanded.end(), line.begin() + 1, line.end());
    line = std::move(expanded);
  }
  const std::string verb = line[0];
  const auto& known = git_verb_options(verb);
  bool operands = false;
  // Done after alias expansion, because the verb selects the option list and an alias may bring
  // abbreviated options of its own. Words after `--` are operands and keep their text, even if
  // they begin with dashes.
  for (std::size_t n = 1; n < line.size(); ++n) {
    if (line[n] == "--") operands = true;
    if (!known.empty() && !operands) line[n] = resolve_long_option(line[n], known);
  }
  // Combines this command's own settings with those of earlier commands. It is taken before the
  // config branch below, so a `git config clean.requireForce false` affects the commands read
  // after it, not its own result.
  out.clean_unforced = cfg.clean_unforced || state.clean_unforced;
  if (verb == "config") {
    std::string key, value;
    bool edits = false;
    const std::vector<std::string> args(line.begin() + 1, line.end());
    if (config_write(args, key, value, edits)) {
      Config set;
      // Joins the pair again so that a write goes through the same rules as `-c`: key alias.p with
      // value `push origin` is read as `alias.p=push origin`.
      apply_config(set, key + "=" + value, true);
      // A later definition of the same alias replaces the earlier one. The names were already
      // folded by apply_config, which matches the folded lookup in the alias loop.
      for (auto& [alias, v] : set.aliases) state.aliases[alias] = v;
      if (set.clean_unforced) state.clean_unforced = true;
      // This and the reasons below are set only when none is present, so the first cause found is
      // the one reported.
      if (!set.aliases.empty() && out.unresolved.empty()) out.unresolved = "alias git défini dans la ligne";
      if (!set.unresolved.empty() && out.unresolved.empty())
        out.unresolved = "git config " + lower(key) + " lance un programme";
    }
    // Checked outside the write branch, since `git config --edit` usually has no key and value and
    // config_write then returns false.
    if (edits && out.unresolved.empty()) out.unresolved = "git config --edit lance un éditeur";
  }
  out.line = std::move(line);
  return out;
}

}  // namespace varnolt::mission::shell
