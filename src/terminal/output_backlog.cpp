/*
 * Checks the three places output can wait, stopping at the first that holds some.
 */
#include "terminal/output_backlog.hpp"

#include <sys/ioctl.h>

namespace varnolt {

bool OutputBacklog::all_shown(int master_fd) const {
  int waiting = 0;
  if (::ioctl(master_fd, FIONREAD, &waiting) != 0 || waiting > 0) return false;
  return !reading_.load() && unfed_.load() == 0;
}

}  // namespace varnolt
