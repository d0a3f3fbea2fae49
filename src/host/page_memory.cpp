/*
 * Sets the collector variable on construction and unsets it on destruction, but only if it was
 * absent before.
 */
#include "host/page_memory.hpp"

#include <glib.h>

namespace varnolt {

PageCollectorChoice::PageCollectorChoice() {
  if (g_getenv(kPageCollectorVariable) != nullptr) return;
  g_setenv(kPageCollectorVariable, "false", TRUE);
  chosen_ = true;
}

PageCollectorChoice::~PageCollectorChoice() {
  if (chosen_) g_unsetenv(kPageCollectorVariable);
}

}  // namespace varnolt
