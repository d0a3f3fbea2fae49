// The input side of one session: writes reach the program in call order and never interleave,
// and a program that stops reading never blocks the caller. What the terminal does not take at
// once waits in a bounded queue that the session's own writer thread drains.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "sys/result.hpp"
#include "terminal/pty.hpp"

namespace varnolt {

inline constexpr const char* kWriteQueueFullText = "file d'écriture de la session PTY pleine";

class PtyWriter {
 public:
  // fd: a non-blocking descriptor on the controlling side; bound: the most bytes that may wait.
  static Result<std::unique_ptr<PtyWriter>> start(PtyFd fd, std::size_t bound);
  ~PtyWriter();  // the writer thread stops; what still waits is dropped

  // Queues data behind what already waits, writing at once what the terminal takes. Fails with
  // the error of an earlier queued write that failed, or when the queue cannot take data.
  Status write(std::string_view data);

  // Bytes that wait for the program to read.
  std::size_t pending() const;

  struct Shared;

 private:
  explicit PtyWriter(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

inline constexpr std::size_t kWriteQueueBound = 1 << 20;

}  // namespace varnolt
