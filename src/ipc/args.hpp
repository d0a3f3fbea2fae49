// Decoding of a call's parameters in declared order. The first parameter that cannot be obtained
// fixes the rejection; later reads are skipped and the body must not run:
//
//   Args in(call);
//   auto id = in.text("id");
//   auto cols = in.u16("cols");
//   if (!in.ok()) return in.reject();
//
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ipc/call.hpp"
#include "ipc/json_reader.hpp"

namespace varnolt {

// "invalid args `{key}` for command `{command}`: {detail}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail);
std::string missing_key_detail(std::string_view command, std::string_view key);
std::string bytes_payload_detail(std::string_view command, std::string_view key);
std::string missing_state_text(std::string_view command);

class Args {
 public:
  explicit Args(Call& call) : call_(call) {}

  bool ok() const { return !error_; }
  // Rejects the call with the first failure.
  void reject() const { call_.reject(*error_); }
  const std::string& error() const { return *error_; }

  // The application state the caller was given, or the missing-state failure when it is null
  // (a call served before the setup step registered one).
  template <class State>
  std::shared_ptr<State> state(std::shared_ptr<State> given) {
    if (error_) return nullptr;
    if (!given) error_ = missing_state_text(call_.command());
    return given;
  }

  std::string text(const char* key) { return required<std::string>(key); }
  std::optional<std::string> opt_text(const char* key) { return optional<std::string>(key); }
  bool flag(const char* key) { return required<bool>(key); }
  std::uint16_t u16(const char* key) { return required<std::uint16_t>(key); }

  // A value read by JsonReader<T>: absent or null rejected.
  template <class T>
  T required(const char* key) {
    if (error_) return T{};
    const Json* member = lookup(key);
    if (!member) return T{};
    auto value = JsonReader<T>::read(*member);
    if (!value) {
      error_ = invalid_args_text(key, call_.command(), value.error());
      return T{};
    }
    return std::move(*value);
  }

  // A value read by JsonReader<T>: absent or null read as none.
  template <class T>
  std::optional<T> optional(const char* key) {
    if (error_) return std::nullopt;
    if (call_.bytes_payload()) {
      error_ = invalid_args_text(key, call_.command(), bytes_payload_detail(call_.command(), key));
      return std::nullopt;
    }
    const Json* member = find(key);
    if (!member || member->is_null()) return std::nullopt;
    auto value = JsonReader<T>::read(*member);
    if (!value) {
      error_ = invalid_args_text(key, call_.command(), value.error());
      return std::nullopt;
    }
    return std::move(*value);
  }

 private:
  const Json* find(const char* key) const;
  // The member under key, or null after recording the missing-key (or bytes-payload) failure.
  const Json* lookup(const char* key);

  Call& call_;
  std::optional<std::string> error_;
};

}  // namespace varnolt
