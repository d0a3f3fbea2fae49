// One step of a session's output or end, run so that a failure is written on standard error with
// the session's id and the next step still runs: the page always hears of the end and the
// program is always reaped.
#pragma once

#include <exception>
#include <iostream>
#include <string>

namespace varnolt {

template <class Step>
void session_step(const std::string& id, const char* what, Step step) {
  try {
    step();
  } catch (const std::exception& e) {
    std::cerr << "session " << id << " : " << what << " : " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "session " << id << " : " << what << " : exception inconnue" << std::endl;
  }
}

}  // namespace varnolt
