// The audit log mc/audit.jsonl: one compact JSON line per answer written into an agent's terminal
// (automatic, the user's, or injected keys), appended with one write on a file readable by the
// user only; listed newest first, filtered, reading from the end and stopping at the limit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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
// The source of a key typed into a menu that the program did not take: this text, then the
// source of the typed key ("human" for the user's, an automatic decision's reason).
inline constexpr std::string_view kNotTakenSource = "not-taken:";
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

// Whether the audit file takes entries, as the last append (or check) found it. An automatic
// answer is typed only once its line is appended, so while the file takes none every menu waits
// for the user: the page is told each time this changes ("mc:audit-state", {writable, error}).
struct AuditState {
  bool writable = true;
  std::string error;  // the system's text of the last failure; empty while writable
  bool operator==(const AuditState&) const = default;
};
void to_json(Json& out, const AuditState& state);

class AuditHealth {
 public:
  // Notes an append's or a check's outcome; a change is sent to the page as it is noted, so
  // that the page hears the changes in their order.
  void note(EventSink& events, const Status& outcome);
  AuditState state() const;

 private:
  mutable std::mutex mutex_;
  AuditState state_;
};

// The entry of an automatic answer about to be typed (or of a typed key that was not taken,
// decision "ask"), dated now.
AuditEntry auto_decision_entry(const std::string& agent_id, const std::string& project, const std::string& provider,
                               const DetectedPrompt& prompt, const std::string& decision, const std::string& reason,
                               const std::string& keys);

// What follows an append: its outcome noted, and the entry sent to the page as "mc:audit" once
// the file holds it (the page's list shows what the file holds).
void announce_audit(EventSink& events, AuditHealth& health, const AuditEntry& entry, const Status& appended);

// Appends the entry and announces it; the append's outcome.
Status audit_and_announce(EventSink& events, AuditHealth& health, const std::filesystem::path& config_dir,
                          const AuditEntry& entry);

// While the audit takes no entries: whether it could take one now (its file opens for appending
// and its disk has room), noted; nothing is written. Does nothing while it is writable.
void recheck_audit(EventSink& events, AuditHealth& health, const std::filesystem::path& config_dir);

}  // namespace varnolt
