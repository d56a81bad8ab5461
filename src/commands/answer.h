#pragma once
#include <type_traits>

#include "support/json.h"
#include "support/result.h"

// Turning the result of a subsystem's function into a command's answer.
namespace kelvarine::commands {

// Null when the work succeeded, else its failure.
inline Result<OrderedJson> null_answer(const Status& status) {
  KV_TRY(status);
  return OrderedJson(nullptr);
}

// The value (a free-form `Json` keeps its byte-ordered keys), else the failure.
template <class T>
Result<OrderedJson> value_answer(const Result<T>& result) {
  if (!result) return fail(result.error());
  if constexpr (std::is_same_v<T, Json>) {
    return to_ordered(*result);
  } else {
    return OrderedJson(*result);
  }
}

// A typed record's answer, made by the record's one `to_json` (found beside
// the record's type), else the failure.
template <class T>
Result<OrderedJson> json_answer(const Result<T>& result) {
  if (!result) return fail(result.error());
  return to_ordered(to_json(*result));
}

}  // namespace kelvarine::commands
