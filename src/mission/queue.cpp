/*
 * Builds the items that wait for the user's answer, keeps them in one vector behind a mutex and
 * writes them as JSON. new_queue_item fills an item outside the lock; push_unique then compares
 * its agent and key with the queued ones, and note_shown compares that stored key with the menu a
 * pass reports, so both keys must be made by the same function. Readers get copies, so what they
 * do with an item does not touch the queue.
 */
#include "mission/queue.hpp"

#include <algorithm>
#include <atomic>

#include "mission/clock.hpp"

namespace varnolt {
namespace {
// Atomic because new_queue_item takes no lock. It starts again at 1 with the process, so an id
// such as "q1" names an item within one run only.
std::atomic<std::uint64_t> queue_counter{1};
}

void to_json(Json& out, const QueueItem& item) {
  out = Json::object();
  out["item_id"] = item.item_id;
  out["agent_id"] = item.agent_id;
  out["project"] = item.project;
  out["provider"] = item.provider;
  out["confirmation"] = item.confirmation;
  out["enqueued_at"] = item.enqueued_at;
  out["priority"] = item.priority;
  out["deny_flagged"] = item.deny_flagged;
  if (!item.unresolved.empty()) out["unresolved"] = item.unresolved;
}

void to_json(Json& out, const QueueSnapshot& snapshot) {
  out = Json::object();
  out["items"] = snapshot.items;
  out["kill_switch"] = snapshot.kill_switch;
}

std::string prompt_key(const DetectedPrompt& prompt) { return prompt.action_summary + "|" + prompt.prompt_excerpt; }

std::string menu_key(const DetectedPrompt& prompt) {
  // An upper bound: the dots dropped below are counted too.
  std::size_t size = prompt.action_summary.size() + 1 + prompt.prompt_excerpt.size();
  for (const auto& line : prompt.menu_lines) size += 1 + line.size();
  std::string key;
  key.reserve(size);  // built on every visit to a menu: one allocation
  key.append(prompt.action_summary).append("|").append(prompt.prompt_excerpt);
  for (const auto& line : prompt.menu_lines) {
    key += '\n';
    // The program blinks the dot in front of the line of the waiting tool: the same menu.
    std::string_view shown = line;
    // "● Bash(ls)" and "⏺ Bash(ls)" both add "Bash(ls)" to the key.
    for (std::string_view dot : {"● ", "⏺ "})
      if (shown.starts_with(dot)) shown.remove_prefix(dot.size());
    key += shown;
  }
  return key;
}

QueueItem new_queue_item(const std::string& agent_id, const std::string& project, const std::string& provider,
                         const DetectedPrompt& confirmation, bool deny_flagged, const std::string& key) {
  QueueItem item;
  item.item_id = "q" + std::to_string(queue_counter.fetch_add(1));
  item.agent_id = agent_id;
  item.project = project;
  item.provider = provider;
  item.confirmation = confirmation;
  item.enqueued_at = mission::now_epoch_ms();
  item.priority = deny_flagged ? 100 : 80;
  item.deny_flagged = deny_flagged;
  item.prompt_key = key;
  return item;
}

bool ApprovalQueue::push_unique(QueueItem item) {
  // Held over the search and the append: two threads offering the same menu could otherwise both
  // find it missing and queue it twice.
  std::lock_guard lock(mutex_);
  for (const auto& queued : items_)
    if (queued.agent_id == item.agent_id && queued.prompt_key == item.prompt_key) return false;
  items_.push_back(std::move(item));
  return true;
}

std::vector<QueueItem> ApprovalQueue::list_sorted() const {
  std::vector<QueueItem> copy;
  {
    std::lock_guard lock(mutex_);
    copy = items_;
  }
  // Sorts the copy after the lock is released. Priority 80 at time 5, 100 at 9 and 80 at 3 come
  // out as 100 at 9, 80 at 3, 80 at 5.
  std::stable_sort(copy.begin(), copy.end(), [](const QueueItem& a, const QueueItem& b) {
    if (a.priority != b.priority) return a.priority > b.priority;
    return a.enqueued_at < b.enqueued_at;
  });
  return copy;
}

std::optional<QueueItem> ApprovalQueue::find(const std::string& item_id) const {
  std::lock_guard lock(mutex_);
  for (const auto& item : items_)
    if (item.item_id == item_id) return item;
  return std::nullopt;
}

std::optional<QueueItem> ApprovalQueue::take(const std::string& item_id) {
  // Search and removal share one lock, so when two callers answer the same id, one gets the item
  // and the other nothing.
  std::lock_guard lock(mutex_);
  auto it = std::find_if(items_.begin(), items_.end(), [&](const QueueItem& i) { return i.item_id == item_id; });
  if (it == items_.end()) return std::nullopt;
  QueueItem item = std::move(*it);
  items_.erase(it);
  return item;
}

void ApprovalQueue::remove_agent(const std::string& agent_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(items_, [&](const QueueItem& i) { return i.agent_id == agent_id; });
}

bool ApprovalQueue::note_shown(const std::string& agent_id, const std::optional<std::string>& menu_key) {
  constexpr std::uint32_t kPassesGone = 2;
  std::lock_guard lock(mutex_);
  for (auto& item : items_) {
    if (item.agent_id != agent_id) continue;
    // Only absences in a row count, since seeing the menu puts the count back to 0: absent, seen,
    // absent gives 1, 0, 1 and the item stays, while absent, absent gives 1, 2 and it goes. A
    // different menu counts as an absence too.
    item.passes_absent = menu_key && item.prompt_key == *menu_key ? 0 : item.passes_absent + 1;
  }
  return std::erase_if(
             items_, [&](const QueueItem& i) { return i.agent_id == agent_id && i.passes_absent >= kPassesGone; }) > 0;
}

void ApprovalQueue::clear() {
  std::lock_guard lock(mutex_);
  items_.clear();
}

QueueSnapshot queue_snapshot(const ApprovalQueue& queue, const Locked<AppSettings>& settings) {
  // Read before the queue is copied, so the switch and the items may belong to slightly different
  // moments.
  bool kill_switch = settings.with([](const AppSettings& s) { return s.mc.kill_switch; });
  return {queue.list_sorted(), kill_switch};
}

}  // namespace varnolt
