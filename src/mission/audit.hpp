// The audit log mc/audit.jsonl: one compact JSON line per answer written into an agent's terminal
// (automatic, the user's, or injected keys), appended with one write on a file readable by the
// user only; listed newest first, filtered, reading from the end and stopping at the limit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ipc/json_reader.hpp"
#include "mission/prompt.hpp"

namespace varnolt {

class EventSink;

struct AuditEntry {
  std::int64_t ts = 0;
  std::string agent_id;
  std::string project;
  std::string provider;
  std::string action_summary;
  std::string decision;  // "allow", "deny", "ask"
  std::string source;    // "human", "manual-inject", or an automatic decision's reason
  std::optional<std::string> keystroke_sent;
  std::string signature_id;
  bool operator==(const AuditEntry&) const = default;
};

struct AuditFilter {
  std::optional<std::string> project;
  std::optional<std::string> provider;
  std::optional<std::string> decision;
  std::optional<std::string> source_kind;  // "auto", "human", anything else: no filtering
  std::optional<std::uint64_t> limit;      // none: 500
};

inline constexpr std::uint64_t kDefaultAuditLimit = 500;
// The most bytes of an action the audit keeps, its cut mark included.
inline constexpr std::size_t kAuditSummaryMax = 4000;

// The action as the audit keeps it: whole, line breaks included, when it fits in kAuditSummaryMax
// bytes; a longer one is cut at a character's boundary and ends with a mark saying how many bytes
// were cut, so that a cut command never reads as the whole of it.
std::string audit_summary(std::string_view summary);

void to_json(Json& out, const AuditEntry& entry);

template <>
struct JsonReader<AuditEntry> {
  static Result<AuditEntry> read(const Json& value);
};
template <>
struct JsonReader<AuditFilter> {
  static Result<AuditFilter> read(const Json& value);
};

std::filesystem::path audit_path(const std::filesystem::path& config_dir);

// Appends one line (folder created, file created 0600), on a line of its own even after a line
// cut short; a write cut short is taken back. The system's text on failure.
Status append_audit(const std::filesystem::path& config_dir, const AuditEntry& entry);

bool audit_filter_matches(const AuditFilter& filter, const AuditEntry& entry);

// The body of mc_list_audit: the entries that pass the filter, newest first, at most the limit.
// A line that does not decode (damaged, truncated, invalid UTF-8) is skipped on its own.
std::vector<AuditEntry> mc_list_audit(const std::filesystem::path& config_dir, const AuditFilter& filter);

// The entry of an automatic answer that was written to the terminal (or of a typed key that was
// not taken, decision "ask"): appended, then sent to the page as "mc:audit" once it is written.
void record_auto_decision(EventSink& events, const std::filesystem::path& config_dir, const std::string& agent_id,
                          const std::string& project, const std::string& provider, const DetectedPrompt& prompt,
                          const std::string& decision, const std::string& reason, const std::string& keys);

}  // namespace varnolt
