#pragma once
#include <type_traits>
#include <vector>

#include "support/json.h"
#include "support/json_record.h"
#include "support/result.h"

// Turning the result of a subsystem's function into a command's answer.
namespace kelvarine::commands {

template <class T>
inline constexpr bool kIsRecordList = false;
template <Record T>
inline constexpr bool kIsRecordList<std::vector<T>> = true;

// Null when the work succeeded, else its failure.
inline Result<OrderedJson> null_answer(const Status& status) {
  KV_TRY(status);
  return OrderedJson(nullptr);
}

// A written value as an answer; byte-ordered keys stay in byte order.
inline OrderedJson as_answer(OrderedJson written) { return written; }
inline OrderedJson as_answer(const Json& written) { return to_ordered(written); }

// The value (a record by its `to_json`, a list of records as an array of
// them, a free-form `Json` with its byte-ordered keys), else the failure.
template <class T>
Result<OrderedJson> value_answer(const Result<T>& result) {
  if (!result) return fail(result.error());
  if constexpr (Record<T>) {
    return as_answer(result->to_json());
  } else if constexpr (kIsRecordList<T>) {
    return as_answer(to_json_list(*result));
  } else if constexpr (std::is_same_v<T, Json>) {
    return as_answer(*result);
  } else {
    return OrderedJson(*result);
  }
}

}  // namespace kelvarine::commands
