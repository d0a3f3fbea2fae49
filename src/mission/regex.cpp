#include "mission/regex.hpp"

#include <mutex>
#include <unordered_map>

namespace varnolt::mission {
namespace {

// Patterns seen by the policy matchers: a user's list is small, so the bound only stops a
// stream of distinct patterns from growing memory.
constexpr std::size_t kCacheBound = 4096;

struct RegexCache {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<const RE2>> entries;
  // By glob, the compiled translation: a glob is not translated again at every decision.
  std::unordered_map<std::string, std::shared_ptr<const RE2>> globs;
};

RegexCache& cache() {
  static RegexCache* instance = new RegexCache();  // never destroyed: detached threads use it
  return *instance;
}

// The compiled pattern kept in `entries` under key, compiled from pattern_of(key) on first use.
template <class PatternOf>
std::shared_ptr<const RE2> cached_in(std::unordered_map<std::string, std::shared_ptr<const RE2>>& entries,
                                     const std::string& key, PatternOf&& pattern_of) {
  RegexCache& c = cache();
  {
    std::lock_guard lock(c.mutex);
    if (auto it = entries.find(key); it != entries.end()) return it->second;
  }
  auto re = compile_regex(pattern_of(key));  // outside the lock: compiling may take a while
  std::lock_guard lock(c.mutex);
  if (entries.size() >= kCacheBound) entries.clear();
  entries.emplace(key, re);
  return re;
}

RE2::Options options_for(bool case_insensitive) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_case_sensitive(!case_insensitive);
  return options;
}

}  // namespace

std::shared_ptr<const RE2> compile_regex(std::string_view pattern, bool case_insensitive) {
  auto re =
      std::make_shared<const RE2>(re2::StringPiece(pattern.data(), pattern.size()), options_for(case_insensitive));
  if (!re->ok()) return nullptr;
  return re;
}

std::shared_ptr<const RE2> cached_regex(const std::string& pattern) {
  return cached_in(cache().entries, pattern, [](const std::string& p) -> const std::string& { return p; });
}

bool regex_search(const std::string& pattern, std::string_view text) {
  auto re = cached_regex(pattern);
  return re && RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re);
}

bool glob_search(const std::string& glob, std::string_view text) {
  auto re = cached_in(cache().globs, glob, [](const std::string& g) { return glob_to_regex(g); });
  return re && RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re);
}

Status check_regex(std::string_view pattern) {
  RE2 re(re2::StringPiece(pattern.data(), pattern.size()), options_for(false));
  if (!re.ok()) return fail(re.error());
  return {};
}

std::string escape_regex_chars(std::string_view text) {
  static constexpr std::string_view kSpecial = "\\.+*?()|[]{}^$#&-~";
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::vector<std::string> escape_glob_parts(std::string_view glob) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t star = glob.find('*', start);
    parts.push_back(
        escape_regex_chars(glob.substr(start, star == std::string_view::npos ? std::string_view::npos : star - start)));
    if (star == std::string_view::npos) break;
    start = star + 1;
  }
  return parts;
}

std::string glob_to_regex(std::string_view glob) {
  std::string out = "^";
  bool first = true;
  for (auto& part : escape_glob_parts(glob)) {
    if (!first) out += ".*";
    out += part;
    first = false;
  }
  out += "$";
  return out;
}

}  // namespace varnolt::mission
