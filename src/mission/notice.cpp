#include "mission/notice.hpp"

#include "mission/text.hpp"
#include "sys/utf8.hpp"

namespace varnolt {
namespace {

constexpr std::size_t kMaxCommandChars = 160;

// The last named segment of a folder path ("/a/b/" gives "b"; "/" stays "/").
std::string base_name(const std::string& path) {
  const std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path;
  const std::size_t slash = path.find_last_of('/', end);
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(start, end + 1 - start);
}

// One line of plain text: runs of white space and control characters become one blank, the
// characters of markup are escaped, and the text is cut after `max` characters with "…".
std::string plain(const std::string& text, std::size_t max) {
  const std::string valid = make_valid_utf8(text);
  const std::string_view view = mission::trim_white_space(valid);
  std::string out;
  std::size_t chars = 0;
  bool blank = false;
  for (std::size_t pos = 0; pos < view.size();) {
    char32_t cp = mission::next_code_point(view, pos);
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || mission::is_white_space(cp)) {
      blank = true;
      continue;
    }
    if (chars == max) {
      out += "…";
      break;
    }
    if (blank && !out.empty()) {
      out += ' ';
      ++chars;
    }
    blank = false;
    if (cp == '&')
      out += "&amp;";
    else if (cp == '<')
      out += "&lt;";
    else if (cp == '>')
      out += "&gt;";
    else
      append_utf8(out, cp);
    ++chars;
  }
  return out;
}

}  // namespace

std::string confirmation_notice(const std::string& agent, const std::string& provider, const std::string& project,
                                const DetectedPrompt& prompt) {
  const std::string who = plain(agent.empty() ? provider : agent, 60);
  // The summary names the tool and its command; when it is only the question, the block above says more.
  const bool summary_names_it = prompt.action_summary != prompt.prompt_excerpt || prompt.context_above.empty();
  const std::string& command = summary_names_it ? prompt.action_summary : prompt.context_above;
  std::string body = who + " (" + plain(base_name(project), 60) + ") attend une confirmation";
  const std::string what = plain(command, kMaxCommandChars);
  if (!what.empty()) body += " : " + what;
  return body;
}

}  // namespace varnolt
