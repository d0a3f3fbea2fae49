/*
 * Binds command names to wrappers and sees that a call whose name is found has an answer when
 * invoke() returns. Failures thrown by a wrapper become rejections, and false is returned only for
 * an unknown name, with the call untouched.
 */
#include "ipc/dispatcher.hpp"

#include <algorithm>
#include <stdexcept>

namespace varnolt {

void Dispatcher::add(std::string name, Wrapper wrapper) {
  auto [it, inserted] = table_.emplace(std::move(name), std::move(wrapper));
  if (!inserted) throw std::logic_error("command bound twice: " + it->first);
}

bool Dispatcher::invoke(Call& call) const {
  auto it = table_.find(call.command());
  if (it == table_.end()) return false;
  try {
    it->second(call);
  } catch (const std::exception& ex) {
    // If the wrapper had answered before it threw, Call drops this second answer.
    call.reject(ex.what());
  } catch (...) {
    call.reject("erreur interne");
  }
  // A wrapper that returned without answering resolves to null.
  if (!call.answered()) call.resolve(nullptr);
  return true;
}

bool Dispatcher::has(std::string_view name) const { return table_.contains(std::string(name)); }

std::vector<std::string> Dispatcher::names() const {
  std::vector<std::string> out;
  out.reserve(table_.size());
  for (const auto& [name, _] : table_) out.push_back(name);
  // The table is unordered; sorting makes the list the same for the same names.
  std::sort(out.begin(), out.end());
  return out;
}

std::string not_found_text(std::string_view command) { return "Command " + std::string(command) + " not found"; }

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace varnolt
