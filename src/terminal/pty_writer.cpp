/*
 * Feeds a program's terminal without blocking the caller: write() tries the descriptor directly
 * and queues only what is not taken, and a thread running drain() sends the rest once poll reports
 * room. Both sides share one Shared, whose mutex guards the queue, its byte count, the stop flag
 * and the stored error. The descriptor is written only under that mutex, which keeps bytes in call
 * order.
 */
#include "terminal/pty_writer.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "sys/errors.hpp"
#include "sys/thread.hpp"

namespace varnolt {

struct PtyWriter::Shared {
  PtyFd fd;
  std::size_t bound;
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> queue;
  // Total size of the strings in queue; both change under the same lock.
  std::size_t pending = 0;
  bool stop = false;
  std::optional<std::string> failed;  // the error of a queued write, told to the next caller
};

namespace {

// Writes as much of data as the terminal takes now; the count written, or an errno.
[[nodiscard]] std::expected<std::size_t, int> write_now(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    return std::unexpected(n < 0 ? errno : EIO);
  }
  return done;
}

void drain(const std::shared_ptr<PtyWriter::Shared>& s) {
  std::unique_lock lock(s->mutex);
  while (true) {
    s->wake.wait(lock, [&] { return s->stop || !s->queue.empty(); });
    if (s->stop) return;
    // Wait for room without the lock, so that callers can queue meanwhile.
    lock.unlock();
    pollfd p{s->fd.get(), POLLOUT, 0};
    // The destructor's notify cannot interrupt poll, so the timeout bounds how long a stop goes
    // unnoticed.
    int ready = ::poll(&p, 1, 100);
    lock.lock();
    if (s->stop) return;
    if (ready <= 0 || s->queue.empty()) continue;
    std::string& front = s->queue.front();
    auto written = write_now(s->fd.get(), front);
    if (!written) {
      s->failed = os_error_text(written.error());
      s->queue.clear();
      s->pending = 0;
      continue;
    }
    // A partial write leaves its remainder in front: of 10 bytes with 4 taken, 6 stay and pending
    // drops by 4.
    s->pending -= *written;
    if (*written == front.size())
      s->queue.pop_front();
    else
      front.erase(0, *written);
  }
}

}  // namespace

Result<std::unique_ptr<PtyWriter>> PtyWriter::start(PtyFd fd, std::size_t bound) {
  auto shared = std::make_shared<Shared>();
  shared->fd = std::move(fd);
  shared->bound = bound;
  if (auto started = start_thread("pty-writer", [shared] { drain(shared); }); !started) return fail(started.error());
  return std::unique_ptr<PtyWriter>(new PtyWriter(std::move(shared)));
}

// Does not join: the thread's own reference keeps the descriptor open until drain() returns.
PtyWriter::~PtyWriter() {
  std::lock_guard lock(shared_->mutex);
  shared_->stop = true;
  shared_->queue.clear();
  shared_->pending = 0;
  shared_->wake.notify_all();
}

Status PtyWriter::write(std::string_view data) {
  Shared& s = *shared_;
  std::lock_guard lock(s.mutex);
  // Reported once, and this call's data is not sent.
  if (s.failed) {
    std::string text = std::move(*s.failed);
    s.failed.reset();
    return fail(text);
  }
  if (data.empty()) return {};
  std::size_t done = 0;
  // Only an empty queue permits a direct write, or new bytes would overtake waiting ones. The
  // bound applies only behind waiting bytes: with a bound of 10, a first write of 30 with 5 taken
  // queues 25.
  if (s.queue.empty()) {
    auto written = write_now(s.fd.get(), data);
    if (!written) return fail(os_error_text(written.error()));
    done = *written;
    if (done == data.size()) return {};
  } else if (s.pending + data.size() > s.bound) {
    return fail(kWriteQueueFullText);
  }
  s.queue.emplace_back(data.substr(done));
  s.pending += data.size() - done;
  s.wake.notify_all();
  return {};
}

std::size_t PtyWriter::pending() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->pending;
}

}  // namespace varnolt
