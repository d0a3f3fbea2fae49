/*
 * Runs work on detached threads and turns failures into text, either returned to the caller or
 * written to standard error. Starting a thread wraps the body in the naming and catching function;
 * the strict variant adds a process exit on top.
 */
#include "sys/thread.hpp"

#include <pthread.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <system_error>
#include <thread>

namespace varnolt {

void run_named(const std::string& name, const std::function<void()>& body) {
  ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
  try {
    body();
  } catch (const std::exception& ex) {
    std::cerr << "thread " << name << " : " << ex.what() << std::endl;
  } catch (...) {
    std::cerr << "thread " << name << " : exception inconnue" << std::endl;
  }
}

Status start_thread(std::string name, std::function<void()> body) {
  try {
    // The closure owns the name and body, because the detached thread may outlive this call.
    std::thread([name = std::move(name), body = std::move(body)] { run_named(name, body); }).detach();
  } catch (const std::system_error& ex) {
    return fail(ex.code().message());
  } catch (const std::exception& ex) {
    return fail(ex.what());
  }
  return {};
}

void start_thread_or_exit(std::string name, std::function<void()> body) {
  if (auto started = start_thread(std::move(name), std::move(body)); !started) {
    std::cerr << "failed to spawn thread: " << started.error() << std::endl;
    // Ends the process without running destructors or exit handlers; endl has already flushed the
    // message.
    std::_Exit(101);
  }
}

}  // namespace varnolt
