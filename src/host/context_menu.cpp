/*
 * Filters a WebKit context menu in place: one pass marks the items to drop, judging entries by
 * their stock action, and a second loop removes them. Separators are judged by what was kept
 * before them, so the pass carries that state from item to item. The result is whether an entry
 * survived, which separators alone never count as.
 */
#include "host/context_menu.hpp"

#include <vector>

namespace varnolt {
namespace {

// An allow list: an action not named here, a custom item's included, falls to the default and is
// dropped.
bool is_editing(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool keep_editing_entries(WebKitContextMenu* menu) {
  // Removal waits until the walk is over, since taking an item out would free the list node whose
  // next is still to be read.
  std::vector<WebKitContextMenuItem*> drop;
  bool kept_entry = false;      // an entry kept so far
  bool separator_open = false;  // a separator kept after the last kept entry
  WebKitContextMenuItem* last_separator = nullptr;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    if (webkit_context_menu_item_is_separator(item)) {
      // For Back, separator, Copy, separator, Reload, separator: the first separator has no kept
      // entry before it, the second is kept, and the third is dropped as doubled. The second then
      // ends the menu and goes after the loop.
      if (!kept_entry || separator_open) {
        drop.push_back(item);
      } else {
        separator_open = true;
        last_separator = item;
      }
      continue;
    }
    if (is_editing(webkit_context_menu_item_get_stock_action(item))) {
      kept_entry = true;
      separator_open = false;
    } else {
      drop.push_back(item);
    }
  }
  if (separator_open) drop.push_back(last_separator);
  for (WebKitContextMenuItem* item : drop) webkit_context_menu_remove(menu, item);
  return kept_entry;
}

}  // namespace varnolt
