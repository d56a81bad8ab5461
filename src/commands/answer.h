#pragma once
#include <concepts>
#include <type_traits>
#include <vector>

#include "support/json.h"
#include "support/json_record.h"
#include "support/result.h"

// Turning the result of a subsystem's function into a command's answer.
namespace kelvarine::commands {

// A record that writes its own answer.
template <class T>
concept Record = requires(const T& value) {
  { value.to_json() } -> std::convertible_to<OrderedJson>;
};

template <class T>
inline constexpr bool kIsRecordList = false;
template <Record T>
inline constexpr bool kIsRecordList<std::vector<T>> = true;

// Null when the work succeeded, else its failure.
inline Result<OrderedJson> null_answer(const Status& status) {
  KV_TRY(status);
  return OrderedJson(nullptr);
}

// The value (a record by its `to_json`, a list of records as an array of
// them, a free-form `Json` with its byte-ordered keys), else the failure.
template <class T>
Result<OrderedJson> value_answer(const Result<T>& result) {
  if (!result) return fail(result.error());
  if constexpr (Record<T>) {
    return result->to_json();
  } else if constexpr (kIsRecordList<T>) {
    return to_json_list(*result);
  } else if constexpr (std::is_same_v<T, Json>) {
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
