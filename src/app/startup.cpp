/*
 * Runs the configuration builder on a thread with a chosen stack size and waits for it, so the
 * caller sees an ordinary call that returns a context or the lines to print. The job on the
 * caller's stack carries the builder in and the context or failure text out.
 */
#include "app/startup.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

namespace varnolt {
namespace {

struct StartupJob {
  std::function<AppContext()> build;
  std::optional<AppContext> context;
  std::string failure;
};

void* startup_thread_main(void* arg) {
  auto* job = static_cast<StartupJob*>(arg);
  pthread_setname_np(pthread_self(), kStartupThreadName);
  // Nothing may escape the thread: a throw becomes the thread's failure message.
  try {
    job->context = job->build();
  } catch (const std::exception& ex) {
    job->failure = ex.what();
  } catch (...) {
    job->failure = "unknown failure";
  }
  return nullptr;
}

}  // namespace

std::expected<AppContext, StartupFailure> build_on_startup_thread(std::function<AppContext()> build) {
  StartupJob job{std::move(build), std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kStartupStackBytes);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, startup_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    return std::unexpected(
        StartupFailure{{std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc)}});
  // The join must come before job is read or goes out of scope, since the thread writes to it
  // without a lock.
  pthread_join(thread, nullptr);
  // The missing context marks the failure, not the text, which an exception may leave empty.
  if (!job.context)
    return std::unexpected(
        StartupFailure{{job.failure, "the generated application configuration failed during its creation"}});
  return *job.context;
}

void exit_on_startup_failure(const StartupFailure& failure) {
  for (const auto& line : failure.lines) std::fprintf(stderr, "%s\n", line.c_str());
  // _exit flushes no stdio stream.
  std::fflush(stderr);
  _exit(101);
}

}  // namespace varnolt
