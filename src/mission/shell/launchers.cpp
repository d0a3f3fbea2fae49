/*
 * Reads a command whose job is to start another one, such as sudo, env, timeout or npx, and finds
 * where the inner command begins. read_launcher takes the launcher's row from a constant table,
 * walks the options by it, then steps over assignments and operands. The answer is the index of
 * the inner command, or instead words split from env -S, a script, a bare shell, or a reason why
 * it can't be told. Whenever the remaining words are not a command, next is set to words.size().
 * An option missing from the row usually ends the reading, because it might take the next word as
 * its value.
 */
#include "mission/shell/launchers.hpp"

#include <algorithm>
#include <array>

#include "mission/shell/reader.hpp"

namespace varnolt::mission::shell {
namespace {

// How one launcher's command line is laid out. Long names are written without dashes, and each
// character of a short set is one option. A field left out is empty, which means the launcher has
// no such option or step.
struct Spec {
  std::string_view name = {};
  std::string_view flags = {};                     // short options without a value
  // Both forms are accepted: -k5 is one word, -k 5 is two.
  std::string_view valued = {};                    // short options with a value, attached or the next word
  std::vector<std::string_view> long_flags = {};   // long options without a value
  std::vector<std::string_view> long_valued = {};  // long options whose value is the next word unless after =
  // Only the short letters; read_launcher matches their long forms by the names shell and login.
  std::string_view shell_flags = {};               // short options that start a shell when no command follows
  std::string_view script_flag = {};               // the short option whose value is a script (su -c)
  std::string_view script_long = {};               // its long form
  std::string_view no_run = {};                    // short options with which it runs no command (-p pid, -l list)
  int operands = 0;                                // words before the command: timeout's duration, chroot's folder
  bool assignments = false;                        // NAME=value words before the command (env, sudo)
  bool joined = false;                             // its words are joined into a script for sh -c (watch)
  // Only with the = is the word complete by itself; an unlisted option without it could own the
  // next word and stays unresolved.
  bool any_long = false;                           // takes --name=value options it is not known to (unshare)
};

// Rows are filled by position, so a new field in Spec belongs at its end, or the later values of
// every long row shift. A row with no options at all is handled as opaque by read_launcher; once
// one option is added to it, the program's other options must be listed too, or they become
// unknown.
const std::vector<Spec>& specs() {
  static const std::vector<Spec> kSpecs = {
      {"sudo",
       "AbEHiKknPSsVv",
       "ugCDhprtUTR",
       {"askpass", "background", "preserve-env", "help", "login", "non-interactive", "preserve-groups",
        "remove-timestamp", "reset-timestamp", "shell", "stdin", "version", "validate", "bell"},
       {"user", "group", "close-from", "chdir", "host", "prompt", "role", "type", "other-user", "command-timeout",
        "chroot"},
       "si",
       {},
       {},
       "lKkVv",
       0,
       true},
      {"doas", "nsL", "uC", {}, {}, "s"},
      {"env",
       "0iv",
       "uC",
       {"ignore-environment", "null", "debug", "list-signal-handling"},
       {"unset", "chdir"},
       {},
       {},
       {},
       {},
       0,
       true},
      {"command", "p", "", {}, {}, {}, {}, {}, "vV"},
      {"builtin", "", "", {}, {}},
      {"exec", "cl", "a", {}, {}},
      {"nohup", "", "", {}, {}},
      {"time", "pvqa", "fo", {"portability", "verbose", "quiet", "append"}, {"format", "output"}},
      {"nice", "", "n", {}, {"adjustment"}},
      {"timeout", "v", "sk", {"foreground", "preserve-status", "verbose"}, {"signal", "kill-after"}, {}, {}, {}, {}, 1},
      {"setsid", "cfw", "", {"ctty", "fork", "wait"}, {}},
      {"stdbuf", "", "ioe", {}, {"input", "output", "error"}},
      {"ionice", "t", "cn", {"ignore"}, {"class", "classdata"}, {}, {}, {}, "pPu"},
      {"chrt",
       "abdefiorRv",
       "TPD",
       {"all-tasks", "batch", "deadline", "fifo", "idle", "other", "rr", "reset-on-fork", "verbose"},
       {"sched-runtime", "sched-period", "sched-deadline"},
       {},
       {},
       {},
       "pm",
       1},
      {"taskset", "ac", "", {"all-tasks", "cpu-list"}, {}, {}, {}, {}, "p", 1},
      {"flock",
       "sxunoFv",
       "Ew",
       {"shared", "exclusive", "unlock", "nonblock", "close", "no-fork", "verbose"},
       {"conflict-exit-code", "timeout", "wait"},
       {},
       "c",
       "command",
       {},
       1},
      {"watch",
       "pbecgtx",
       "nd",
       {"precise", "beep", "errexit", "chgexit", "color", "no-color", "no-title", "no-wrap", "exec", "differences"},
       {"interval"},
       {},
       {},
       {},
       {},
       0,
       false,
       true},
      {"xargs",
       "0prtx",
       "adEILnPseil",
       {"null", "no-run-if-empty", "verbose", "interactive", "exit", "open-tty", "show-limits"},
       {"arg-file", "delimiter", "max-args", "max-procs", "max-chars", "max-lines", "process-slot-var", "replace",
        "eof"}},
      {"su",
       "lmpfP",
       "sgGw",
       {"login", "preserve-environment", "pty", "fast"},
       {"shell", "group", "supp-group", "whitelist-environment"},
       {},
       "c",
       "command",
       {},
       0},
      {"runuser",
       "lmpfP",
       "sgGuw",
       {"login", "preserve-environment", "pty", "fast"},
       {"shell", "group", "supp-group", "user", "whitelist-environment"},
       {},
       "c",
       "command"},
      {"script",
       "aefqkEmB",
       "tTIOBE",
       {"append", "return", "flush", "quiet", "force"},
       {"timing", "log-in", "log-out", "log-io", "log-timing", "logging-format", "echo", "output-limit"},
       {},
       "c",
       "command"},
      {"chroot", "", "", {"skip-chdir"}, {"userspec", "groups"}, {}, {}, {}, {}, 1},
      {"unshare",
       "muinpUCTfrc",
       "RwS",
       {"mount", "uts", "ipc", "net", "pid", "user", "cgroup", "time", "fork", "map-root-user", "map-current-user",
        "kill-child", "mount-proc"},
       {"propagation", "setgroups", "root", "wd", "setuid", "setgid"},
       {},
       {},
       {},
       {},
       0,
       false,
       false,
       true},
      {"nsenter",
       "amuinpUCTFZ",
       "tSGrw",
       {"all", "no-fork", "preserve-credentials", "follow-context"},
       {"target", "setuid", "setgid", "root", "wd"},
       {},
       {},
       {},
       {},
       0,
       false,
       false,
       true},
      {"strace", "cdfFhiqrtTvVxyzZCwkDn", "abeEIoOpPsSuUX", {}, {}, {}, {}, {}, "p"},
      {"ltrace", "bcCfhiLrStTV", "aAeEFlnopsuwxD", {}, {}, {}, {}, {}, "p"},
      {"entr", "acdnprz", "", {}, {}, {}, {}, {}, {}, 0},
      {"npx", "yqc", "p", {"yes", "no", "quiet"}, {"package"}, {}, "c", "call"},
      {"bunx", "", "p", {"bun", "silent", "verbose"}, {"package"}},
      {"pnpx", "", "", {"silent", "shell-mode"}, {"package"}},
      // Programs that run the command after them and whose options are not read here.
      {"fakeroot", "", "", {}, {}},
      {"dbus-run-session", "", "", {}, {}},
      {"xvfb-run", "", "", {}, {}},
      {"catchsegv", "", "", {}, {}},
      {"proxychains", "", "", {}, {}},
      {"proxychains4", "", "", {}, {}},
      {"torsocks", "", "", {}, {}},
      {"firejail", "", "", {}, {}},
      {"systemd-run", "", "", {}, {}},
      {"busybox", "", "", {}, {}},
  };
  return kSpecs;
}

// Exact name only, with no version stripped. The pointer is into the static table, so it stays
// valid; null means the name is not a launcher by itself.
const Spec* find_spec(std::string_view name) {
  const auto& all = specs();
  auto it = std::find_if(all.begin(), all.end(), [&](const Spec& s) { return s.name == name; });
  return it == all.end() ? nullptr : &*it;
}

bool one_of(std::string_view x, const std::vector<std::string_view>& list) {
  return std::find(list.begin(), list.end(), x) != list.end();
}

// env -S's string, split as env splits it: only a string of plain words is known here.
bool plain_split_string(std::string_view s) {
  // Quotes and escapes fail the test, as splitting on blanks would then cut the string differently
  // from env. "A=1 ls -l" passes, and so does an empty string.
  return std::all_of(s.begin(), s.end(), [](char c) {
    return is_name_char(c) || is_blank(c) || std::string_view("./=:,+@%-").find(c) != std::string_view::npos;
  });
}

// Two-word launchers: `npm exec`, `npm x`, `pnpm dlx`, `pnpm exec`, `yarn dlx`, `yarn exec`, `bun x`.
bool package_runner(const std::vector<ShellWord>& words, std::size_t k, std::string_view name) {
  // The subcommand must be the very next word; `npm` alone, or `npm install`, is not a launcher.
  if (k + 1 >= words.size()) return false;
  const std::string& sub = words[k + 1].text;
  if (name == "npm") return sub == "exec" || sub == "x";
  if (name == "pnpm") return sub == "exec" || sub == "dlx";
  if (name == "yarn") return sub == "exec" || sub == "dlx";
  if (name == "bun") return sub == "x";
  return false;
}

}  // namespace

// Answers by name alone, so npm, pnpm, yarn and bun are false here although read_launcher accepts
// them with the right second word.
bool is_launcher(std::string_view name) { return find_spec(name) != nullptr; }

// words[k] is the launcher and `name` its program name. For `timeout -s KILL 5 ls` with k = 0, n
// starts at 1, goes to 3 past -s and its value, to 4 past the duration, and next = 4 is ls. When
// nothing matches, the result comes back with launcher false.
Launch read_launcher(const std::vector<ShellWord>& words, std::size_t k, const std::string& name) {
  Launch out;
  const bool runner = package_runner(words, k, name);
  // The two-word runners share npx's row; they differ only in using up two words instead of one
  // before the options.
  const Spec* spec = runner ? find_spec("npx") : find_spec(name);
  if (!spec) return out;
  out.launcher = true;
  const Spec& s = *spec;
  const std::string label = runner ? name + " " + words[k + 1].text : name;
  // Puts next past the end together with the reason, so that no leftover word is taken for the
  // inner command.
  auto unresolved = [&](std::string why) {
    out.unresolved = std::move(why);
    out.next = words.size();
    return out;
  };
  std::size_t n = k + (runner ? 2 : 1);
  // A row without options means they are not known, except for nohup and builtin, which take none
  // of their own. Those two go through the normal walk, where --help and --version are understood.
  const bool opaque = s.flags.empty() && s.valued.empty() && s.long_flags.empty() && s.long_valued.empty() &&
                      s.name != "nohup" && s.name != "builtin";
  if (opaque) {
    if (n < words.size() && words[n].text == "--") ++n;
    // Any option could take a value, so the command's place is lost: `firejail ls` gives ls, but
    // `firejail --quiet ls` is unresolved.
    if (n < words.size() && words[n].text.starts_with("-")) return unresolved("options de " + label + " non lues");
    out.next = n;
    return out;
  }
  // True past the end as well: a missing value is not an expansion, and the callers then use an
  // empty string.
  auto literal_at = [&](std::size_t at) { return at >= words.size() || words[at].literal(); };
  auto take_script = [&](const std::string& value) {
    out.has_script = true;
    out.script = value;
  };
  // su and runuser take a user, not a command: what they run is their -c script or a shell.
  if (name == "su" || (name == "runuser" && std::none_of(words.begin() + static_cast<std::ptrdiff_t>(n), words.end(),
                                                         [](const ShellWord& w) { return w.text == "-u"; }))) {
    // Goes through all the words, not just the leading options, because -c may follow the user:
    // `su bob -c 'ls'` gives the script "ls". runuser with -u doesn't come here, since a command
    // follows its options: `runuser -u bob ls`.
    for (std::size_t m = n; m < words.size(); ++m) {
      const std::string& a = words[m].text;
      if (!words[m].literal()) return unresolved("expansion dans les arguments de " + label);
      if (a == "-c" || a == "--command") {
        if (!literal_at(m + 1)) return unresolved("code de " + label + " donné par une expansion");
        take_script(m + 1 < words.size() ? words[m + 1].text : "");
        out.next = words.size();
        return out;
      }
      if (a.starts_with("--command=")) {
        // "--command=" is 10 characters long.
        take_script(a.substr(10));
        out.next = words.size();
        return out;
      }
    }
    // No script was found, so what starts is the user's shell, and the words left are not a
    // command.
    out.shell = true;
    out.next = words.size();
    return out;
  }
  // Only noted during the walk, because their effect depends on what comes after: `sudo -s` starts
  // a shell, `sudo -s ls` has a command.
  bool shell = false, no_run = false;
  int operands = s.operands;
  while (n < words.size()) {
    // An expansion may become an option, several words or none, so the positions after it are not
    // known. This also covers the inner command's own word when no -- stands before it.
    if (!words[n].literal()) return unresolved("expansion dans les options de " + label);
    const std::string& a = words[n].text;
    if (a == "--") {
      ++n;
      break;
    }
    if (name == "env" && a == "-") {  // env - : an empty environment
      ++n;
      continue;
    }
    // A word without a dash, or a lone one, ends the options. In `nice -5 ls` the digit is itself
    // the priority, so that word is passed over and the walk goes on.
    if (a.size() < 2 || a[0] != '-' || (name == "nice" && is_digit(a[1]))) {
      if (name == "nice" && a.size() > 1 && a[0] == '-') {  // nice -5
        ++n;
        continue;
      }
      break;
    }
    if (a[1] == '-') {
      const std::size_t eq = a.find('=');
      const std::string option = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const std::string value = eq == std::string::npos ? "" : a.substr(eq + 1);
      if (name == "env" && option == "split-string") {
        // The string is the value after = or the next word, which moves next by 1 or 2.
        const bool next_word = eq == std::string::npos;
        if (next_word && !literal_at(n + 1)) return unresolved("env -S d'une expansion");
        const std::string split = next_word ? (n + 1 < words.size() ? words[n + 1].text : "") : value;
        if (!plain_split_string(split)) return unresolved("env -S avec des guillemets ou des échappements");
        // The words are handed back as split, with any leading NAME=value still among them, and
        // next points to the words that follow the string: `env -S 'A=1 ls' /tmp` gives A=1 and
        // ls, with next on /tmp.
        out.spliced = split_blanks(split);
        out.next = n + (next_word ? 2 : 1);
        return out;
      }
      // The script is the whole of what runs, so reading stops here and the other words are not
      // looked at.
      if (!s.script_long.empty() && option == s.script_long) {
        const bool next_word = eq == std::string::npos;
        if (next_word && !literal_at(n + 1)) return unresolved("code de " + label + " donné par une expansion");
        take_script(next_word ? (n + 1 < words.size() ? words[n + 1].text : "") : value);
        out.next = words.size();
        return out;
      }
      // sudo --shell and --login act like -s and -i. Launchers without shell_flags are left out,
      // as runuser's --shell takes a value and starts nothing by itself.
      if (option == "shell" || option == "login") shell = shell || !s.shell_flags.empty() || name == "su";
      // With --exec, watch runs its words directly instead of through sh -c. The -1 marks this:
      // the operand loop does nothing, the joining further down is skipped, and next stays on the
      // command.
      if (name == "watch" && option == "exec") out.has_script = false, operands = -1;
      const bool valued = one_of(option, s.long_valued);
      const bool known = valued || one_of(option, s.long_flags) || (s.any_long && eq != std::string::npos) ||
                         (name == "sudo" && option.starts_with("preserve-env"));
      // Accepted from any launcher, listed or not; once no_run is set, unknown long options after
      // it are let through too, since no command will run.
      if (option == "help" || option == "version") no_run = true;
      if (!known && !no_run) return unresolved("option " + a.substr(0, eq) + " de " + label + " inconnue");
      // `--signal KILL` moves by 2 and `--signal=KILL` by 1.
      n += valued && eq == std::string::npos ? 2 : 1;
      continue;
    }
    // A cluster is one word unless its last letter needs a value: in `timeout -vs KILL 5 ls`, v is
    // a flag and s takes KILL, so step is 2; in -k5 the value is attached and step stays 1.
    std::size_t step = 1;
    for (std::size_t p = 1; p < a.size(); ++p) {
      const char ch = a[p];
      if (s.no_run.find(ch) != std::string_view::npos) no_run = true;
      if (s.shell_flags.find(ch) != std::string_view::npos) shell = true;
      if (name == "watch" && ch == 'x') operands = -1;
      if (name == "env" && ch == 'S') {
        // S may end a cluster, as in `env -iS 'ls -l'`, where the string is the next word;
        // otherwise the rest of the word is the string.
        const bool attached = p + 1 < a.size();
        if (!attached && !literal_at(n + 1)) return unresolved("env -S d'une expansion");
        const std::string split = attached ? a.substr(p + 1) : (n + 1 < words.size() ? words[n + 1].text : "");
        if (!plain_split_string(split)) return unresolved("env -S avec des guillemets ou des échappements");
        out.spliced = split_blanks(split);
        out.next = n + (attached ? 1 : 2);
        return out;
      }
      // Tested before the plain flags because npx lists c in both places and here it must give the
      // script. In `script -qc 'ls' log`, q is a flag, c takes ls, and log is never read as a
      // command.
      if (!s.script_flag.empty() && ch == s.script_flag[0]) {
        std::string value;
        if (p + 1 < a.size()) {
          value = a.substr(p + 1);
        } else {
          if (!literal_at(n + 1)) return unresolved("code de " + label + " donné par une expansion");
          value = n + 1 < words.size() ? words[n + 1].text : "";
        }
        take_script(value);
        out.next = words.size();
        return out;
      }
      // Looked up before the flags, so a letter that a row has in both sets, like E for script,
      // takes a value. The rest of the word is that value, which is why the loop stops.
      if (s.valued.find(ch) != std::string_view::npos) {
        if (p + 1 == a.size()) step = 2;
        break;
      }
      if (s.flags.find(ch) == std::string_view::npos)
        return unresolved(std::string("option -") + ch + " de " + label + " inconnue");
    }
    n += step;
  }
  // Waits for the end of the walk, so an unknown short option is still reported. `sudo -V` then
  // ends with neither command, script nor shell.
  if (no_run) {
    out.next = words.size();
    return out;
  }
  // In `env A=1 B=2 ls` next lands on ls; with `env A=1` alone it ends at words.size() and nothing
  // runs.
  if (s.assignments)
    while (n < words.size() && words[n].text.find('=') != std::string::npos &&
           is_assignment_name(std::string_view(words[n].text).substr(0, words[n].text.find('='))))
      ++n;
  // The operands before the command: a duration, a priority, a folder, a lock file.
  for (int op = 0; op < operands && n < words.size(); ++op) {
    // An expansion here could yield no word or several, and the command would not start where the
    // count says.
    if (!words[n].literal()) return unresolved("expansion dans les arguments de " + label);
    if (name == "flock" && std::all_of(words[n].text.begin(), words[n].text.end(), is_digit)) {
      out.next = words.size();  // flock FD: locks a descriptor, runs nothing
      return out;
    }
    ++n;
    // flock's -c comes after the lock file, where the option walk has already stopped: `flock
    // /tmp/l -c 'ls'` gives the script "ls".
    if (name == "flock" && n < words.size() && (words[n].text == "-c" || words[n].text == "--command")) {
      if (!literal_at(n + 1)) return unresolved("code de flock donné par une expansion");
      take_script(n + 1 < words.size() ? words[n + 1].text : "");
      out.next = words.size();
      return out;
    }
  }
  // Joining drops the quoting, so the result has to be read again as a script and not as words:
  // `watch ls 'a b'` runs "ls a b", with two arguments.
  if (s.joined && operands >= 0) {
    // watch runs its words joined by blanks through sh -c.
    std::string script;
    for (std::size_t m = n; m < words.size(); ++m) {
      if (!words[m].literal()) return unresolved("expansion dans la commande de " + label);
      script += (script.empty() ? "" : " ") + words[m].text;
    }
    take_script(script);
    out.next = words.size();
    return out;
  }
  // chroot needs no flag for this: `chroot /mnt` uses up its one operand and starts a shell there.
  // The others of this test need a shell option or their name, and any word left over cancels it.
  if (n >= words.size() && (shell || name == "su" || name == "runuser" || name == "chroot")) out.shell = true;
  if (name == "script") {  // without -c: an interactive shell, its operand a log file
    out.shell = true;
    // The log file's name must not be taken for the inner command.
    n = words.size();
  }
  // May equal words.size() with nothing else set: a launcher given no command, such as `nohup`
  // alone.
  out.next = n;
  return out;
}

}  // namespace varnolt::mission::shell
