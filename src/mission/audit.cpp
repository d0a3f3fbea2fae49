#include "mission/audit.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <mutex>

#include "ipc/struct_reader.hpp"
#include "mission/clock.hpp"
#include "mission/text.hpp"
#include "port/events.hpp"
#include "sys/atomic_file.hpp"
#include "sys/errors.hpp"
#include "sys/unique_fd.hpp"
#include "sys/utf8.hpp"

namespace varnolt {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReadBlock = std::size_t{64} * 1024;

std::optional<AuditEntry> decode_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || !is_valid_utf8(line)) return std::nullopt;
  auto json = parse_json(line);
  if (!json) return std::nullopt;
  auto entry = JsonReader<AuditEntry>::read(*json);
  if (!entry) return std::nullopt;
  return std::move(*entry);
}

// The appends of this process, the detection thread's and the UI thread's, one at a time: the
// check of the file's last byte and the write that follows it stay together.
std::mutex& append_lock() {
  static std::mutex lock;
  return lock;
}

// Whether the file ends inside a line: a line cut short earlier (a full disk, a crash in the
// middle of a write) that the next line must not be glued onto.
bool ends_inside_line(int fd, off_t size) {
  if (size <= 0) return false;
  char last = '\n';
  return ::pread(fd, &last, 1, size - 1) == 1 && last != '\n';
}

}  // namespace

void to_json(Json& out, const AuditEntry& e) {
  out = Json::object();
  out["ts"] = e.ts;
  out["agent_id"] = e.agent_id;
  out["project"] = e.project;
  out["provider"] = e.provider;
  out["action_summary"] = e.action_summary;
  out["decision"] = e.decision;
  out["source"] = e.source;
  out["keystroke_sent"] = e.keystroke_sent ? Json(*e.keystroke_sent) : Json(nullptr);
  out["signature_id"] = e.signature_id;
}

Result<AuditEntry> JsonReader<AuditEntry>::read(const Json& value) {
  auto f = read_struct(value, "AuditEntry",
                       {"ts", "agent_id", "project", "provider", "action_summary", "decision", "source",
                        "keystroke_sent", "signature_id"});
  if (!f) return fail(f.error());
  AuditEntry e;
  const Json* ts = f->at(0);
  if (!ts) return fail(missing_field("ts"));
  auto ms = JsonReader<std::int64_t>::read(*ts);
  if (!ms) return fail(ms.error());
  e.ts = *ms;
  std::string* texts[] = {&e.agent_id, &e.project, &e.provider, &e.action_summary, &e.decision, &e.source};
  for (std::size_t i = 0; i < 6; ++i) {
    auto t = f->require<std::string>(i + 1);
    if (!t) return fail(t.error());
    *texts[i] = std::move(*t);
  }
  auto keys = f->optional<std::string>(7);
  if (!keys) return fail(keys.error());
  e.keystroke_sent = std::move(*keys);
  auto sig = f->require<std::string>(8);
  if (!sig) return fail(sig.error());
  e.signature_id = std::move(*sig);
  return e;
}

Result<AuditFilter> JsonReader<AuditFilter>::read(const Json& value) {
  auto f = read_struct(value, "AuditFilter", {"project", "provider", "decision", "source_kind", "limit"});
  if (!f) return fail(f.error());
  AuditFilter filter;
  std::optional<std::string>* texts[] = {&filter.project, &filter.provider, &filter.decision, &filter.source_kind};
  for (std::size_t i = 0; i < 4; ++i) {
    auto t = f->optional<std::string>(i);
    if (!t) return fail(t.error());
    *texts[i] = std::move(*t);
  }
  if (const Json* limit = f->at(4); limit && !limit->is_null()) {
    auto n = JsonReader<std::uint64_t>::read(*limit);
    if (!n) return fail(n.error());
    filter.limit = *n;
  }
  return filter;
}

std::string audit_summary(std::string_view summary) {
  if (summary.size() <= kAuditSummaryMax) return std::string(summary);
  // The mark's count takes at most 20 digits: the room left for the text is known before the cut.
  constexpr std::string_view kMarkStart = " …[+", kMarkEnd = " octets coupés]";
  std::size_t keep = kAuditSummaryMax - kMarkStart.size() - kMarkEnd.size() - 20;
  while (keep > 0 && (static_cast<unsigned char>(summary[keep]) & 0xC0) == 0x80) --keep;  // not inside a character
  std::string out(summary.substr(0, keep));
  out.append(kMarkStart).append(std::to_string(summary.size() - keep)).append(kMarkEnd);
  return out;
}

fs::path audit_path(const fs::path& config_dir) { return config_dir / "mc" / "audit.jsonl"; }

Status append_audit(const fs::path& config_dir, const AuditEntry& entry) {
  auto report = [](std::string error) {
    std::cerr << "entrée d'audit non enregistrée : " << error << std::endl;
    return fail(std::move(error));
  };
  const fs::path path = audit_path(config_dir);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return report(ec.message());
  // Readable by the user only: injected keys and commands may carry secrets.
  // Opened for reading too: the last byte tells whether the file ends inside a cut line.
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return report(os_error_text(errno));
  UniqueFd closer(fd);
  std::string line;
  try {
    line = to_compact_json(Json(entry));
  } catch (const std::exception&) {
    line = "{}";
  }
  line += '\n';

  std::lock_guard lock(append_lock());
  struct stat st {};
  if (::fstat(fd, &st) != 0) return report(os_error_text(errno));
  // A cut line left at the end is ended first, so that this entry starts a line of its own; the
  // cut one is skipped by every reader, as it would be anyway.
  if (ends_inside_line(fd, st.st_size)) line.insert(line.begin(), '\n');
  // One write per line: lines appended at the same moment by another program never interleave.
  // The test seam's failure cuts the write short, as a full disk does.
  const int fault = file_fault_for(FileStep::append, path);
  ssize_t n = ::write(fd, line.data(), fault != 0 ? line.size() / 2 : line.size());
  if (n < 0) return report(os_error_text(errno));
  if (fault == 0 && static_cast<std::size_t>(n) == line.size()) return {};
  // What a write cut short left is taken back, so that the file ends where it ended before
  // (shortening a file needs no room on the disk); should that fail, the next entry still
  // starts on a fresh line.
  (void)::ftruncate(fd, st.st_size);
  return report(fault != 0 ? os_error_text(fault) : std::string("écriture partielle du journal d'audit"));
}

bool audit_filter_matches(const AuditFilter& filter, const AuditEntry& e) {
  if (filter.project && e.project != *filter.project) return false;
  if (filter.provider && e.provider != *filter.provider) return false;
  if (filter.decision && e.decision != *filter.decision) return false;
  if (filter.source_kind) {
    // A key the program did not take keeps the source of whoever typed it.
    std::string_view typed_by = e.source;
    if (typed_by.starts_with(kNotTakenSource)) typed_by.remove_prefix(kNotTakenSource.size());
    const bool by_user = typed_by == "human" || typed_by == "manual-inject";
    if (*filter.source_kind == "auto" && by_user) return false;
    if (*filter.source_kind == "human" && !by_user) return false;
  }
  return true;
}

std::vector<AuditEntry> mc_list_audit(const fs::path& config_dir, const AuditFilter& filter) {
  const std::uint64_t limit = filter.limit.value_or(kDefaultAuditLimit);
  std::vector<AuditEntry> out;
  if (limit == 0) return out;
  int fd = ::open(audit_path(config_dir).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  UniqueFd closer(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return out;

  // Newest first: blocks are read from the end; the bytes of a line not yet complete wait in
  // `pending` (newest block first) until its line feed, or the start of the file, is reached.
  std::vector<std::string> pending;
  auto take_line = [&](std::string_view head) {
    std::string line(head);
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) line += *it;
    pending.clear();
    if (auto entry = decode_line(line); entry && audit_filter_matches(filter, *entry)) out.push_back(std::move(*entry));
    return out.size() >= limit;
  };

  off_t pos = st.st_size;
  std::string block;
  while (pos > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<off_t>(pos, kReadBlock));
    pos -= static_cast<off_t>(n);
    block.resize(n);
    std::size_t got = 0;
    while (got < n) {
      ssize_t r = ::pread(fd, block.data() + got, n - got, pos + static_cast<off_t>(got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return out;  // unreadable from here on: what was listed stands
      got += static_cast<std::size_t>(r);
    }
    std::size_t end = n;
    for (std::size_t i = n; i-- > 0;) {
      if (block[i] != '\n') continue;
      if (take_line(std::string_view(block).substr(i + 1, end - i - 1))) return out;
      end = i;
    }
    pending.push_back(block.substr(0, end));
  }
  take_line("");
  return out;
}

void to_json(Json& out, const AuditState& state) {
  out = Json::object();
  out["writable"] = state.writable;
  out["error"] = state.error;
}

void AuditHealth::note(EventSink& events, const Status& outcome) {
  AuditState now{static_cast<bool>(outcome), outcome ? std::string() : outcome.error()};
  std::lock_guard lock(mutex_);
  if (now == state_) return;
  state_ = std::move(now);
  events.emit("mc:audit-state", Json(state_));  // queued, never waits
}

AuditState AuditHealth::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

AuditEntry auto_decision_entry(const std::string& agent_id, const std::string& project, const std::string& provider,
                               const DetectedPrompt& prompt, const std::string& decision, const std::string& reason,
                               const std::string& keys) {
  return {mission::now_epoch_ms(),
          agent_id,
          project,
          provider,
          audit_summary(prompt.action_summary),
          decision,
          reason,
          keys,
          prompt.signature_id};
}

void announce_audit(EventSink& events, AuditHealth& health, const AuditEntry& entry, const Status& appended) {
  health.note(events, appended);
  if (appended) events.emit("mc:audit", Json(entry));
}

Status audit_and_announce(EventSink& events, AuditHealth& health, const fs::path& config_dir, const AuditEntry& entry) {
  Status appended = append_audit(config_dir, entry);
  announce_audit(events, health, entry, appended);
  return appended;
}

namespace {

// Whether a line could be appended now, without writing one: the folder made, the file opened
// for appending, a block free on its disk.
Status audit_can_append(const fs::path& config_dir) {
  const fs::path path = audit_path(config_dir);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(ec.message());
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(os_error_text(errno));
  UniqueFd closer(fd);
  if (int fault = file_fault_for(FileStep::append, path)) return fail(os_error_text(fault));
  struct statvfs disk {};
  if (::fstatvfs(fd, &disk) == 0 && disk.f_bavail == 0) return fail(os_error_text(ENOSPC));
  return {};
}

}  // namespace

void recheck_audit(EventSink& events, AuditHealth& health, const fs::path& config_dir) {
  if (health.state().writable) return;
  health.note(events, audit_can_append(config_dir));
}

}  // namespace varnolt
