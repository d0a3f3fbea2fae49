#include "ipc/call.hpp"

namespace varnolt {

void Call::resolve(const Json& value) { answer({true, to_compact_json(value)}); }

void Call::resolve_text(std::string json_text) { answer({true, std::move(json_text)}); }

void Call::reject(const std::string& text) { answer({false, to_compact_json(Json(text))}); }

void Call::answer(Reply reply) {
  if (answered_) return;  // a call is answered once; a second answer is a bug we refuse to pass on
  answered_ = true;
  if (respond_) respond_(std::move(reply));
}

}  // namespace varnolt
