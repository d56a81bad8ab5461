#include "support/json_record.h"

#include <cmath>

namespace kelvarine {

OrderedJson finite_or_null_ordered(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

}  // namespace kelvarine
