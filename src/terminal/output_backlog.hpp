// What an agent session's program wrote that its screen does not show yet: bytes still waiting in
// the terminal (the kernel counts them), bytes being read, and bytes read and not yet fed to the
// screen. A key chosen from the screen is typed only when there are none, so that it never lands
// on something the program drew after the screen that was judged.
//
// The reader marks a read before it takes bytes out of the terminal and adds them to the unfed
// count before it clears the mark; the screen's feed takes them off once fed. The check reads
// the terminal's count first, then the mark, then the unfed count: bytes leave the terminal only
// under the mark and the mark is cleared only once they are counted, so every byte the program
// wrote before the check is seen in one of the three. The check is made under the screens' lock,
// which every feed takes, so what it finds fed stays so until the key is written.
#pragma once

#include <atomic>
#include <cstddef>

namespace varnolt {

class OutputBacklog {
 public:
  // Reader: the terminal is readable; the read that follows may take bytes out of it.
  void begin_read() { reading_.store(true); }
  // Reader: the read took n bytes (0 when it took none); they wait for the screen.
  void end_read(std::size_t n) {
    unfed_.fetch_add(n);
    reading_.store(false);
  }
  // Feed: n bytes of what was read are on the screen.
  void fed(std::size_t n) { unfed_.fetch_sub(n); }

  // Whether everything the program wrote to the terminal of master_fd is on the screen. A
  // terminal whose count cannot be read counts as holding output.
  bool all_shown(int master_fd) const;

 private:
  std::atomic<bool> reading_{false};
  std::atomic<std::size_t> unfed_{0};
};

}  // namespace varnolt
