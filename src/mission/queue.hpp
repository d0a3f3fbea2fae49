// The confirmation menus that wait for the user: items built with a process-wide "q" number,
// offered once per agent and menu, listed by priority (hard-deny flagged first) then age, taken
// when answered, dropped when their session ends. Owns its lock; sends no event itself.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mission/prompt.hpp"
#include "sys/locked.hpp"
#include "workspace/settings.hpp"

namespace varnolt {

struct QueueItem {
  std::string item_id;
  std::string agent_id;
  std::string project;
  std::string provider;
  DetectedPrompt confirmation;
  std::int64_t enqueued_at = 0;
  std::uint8_t priority = 80;
  bool deny_flagged = false;
  // Why its Bash command is not known as bash will run it (the card says so); empty when it is.
  std::string unresolved;
  std::string prompt_key;           // not serialised: the menu key, recognises the same menu again
  std::uint32_t passes_absent = 0;  // not serialised: passes in a row that did not see its menu
};

struct QueueSnapshot {
  std::vector<QueueItem> items;
  bool kill_switch = false;
};

void to_json(Json& out, const QueueItem& item);
void to_json(Json& out, const QueueSnapshot& snapshot);

// action_summary + "|" + prompt_excerpt.
std::string prompt_key(const DetectedPrompt& prompt);

// What tells one menu from another in memory (the handled menu of an agent, the queue's
// de-duplication): the prompt key and the menu's lines. Every Bash menu asks the same question
// and most show no action line, so the prompt key alone names them all alike.
std::string menu_key(const DetectedPrompt& prompt);

// "q" + the next value of the process-wide counter; the counter advances even when the item is
// then refused.
QueueItem new_queue_item(const std::string& agent_id, const std::string& project, const std::string& provider,
                         const DetectedPrompt& confirmation, bool deny_flagged, const std::string& prompt_key);

class ApprovalQueue {
 public:
  // False (item dropped) when the same agent already has an item with the same menu key.
  bool push_unique(QueueItem item);
  // Priority descending, then enqueued_at ascending; ties keep arrival order.
  std::vector<QueueItem> list_sorted() const;
  std::optional<QueueItem> find(const std::string& item_id) const;  // a copy; the item stays
  std::optional<QueueItem> take(const std::string& item_id);
  void remove_agent(const std::string& agent_id);
  // One pass saw the agent show this menu (none: no menu). An item of the agent whose menu two
  // passes in a row did not see (answered in the terminal, gone) leaves the queue; whether any did.
  bool note_shown(const std::string& agent_id, const std::optional<std::string>& menu_key);
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<QueueItem> items_;
};

// The queue as the page sees it: the sorted items and the kill switch read afresh.
QueueSnapshot queue_snapshot(const ApprovalQueue& queue, const Locked<AppSettings>& settings);

}  // namespace varnolt
