// Turns a body's result into the reply of its call: the value as compact JSON (null for a body
// that returns nothing), or a rejection with the body's error text exactly as it gave it.
#pragma once

#include "ipc/call.hpp"
#include "sys/result.hpp"

namespace varnolt {

template <class T>
void answer(Call& call, const Result<T>& result) {
  if (!result) return call.reject(result.error());
  call.resolve(Json(*result));
}

inline void answer(Call& call, const Status& result) {
  if (!result) return call.reject(result.error());
  call.resolve(nullptr);
}

}  // namespace varnolt
