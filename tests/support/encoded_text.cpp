/*
 * Converts UTF-8 text with a single ICU call; a failed conversion is recorded as a failure of the
 * running test.
 */
#include "support/encoded_text.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <algorithm>

namespace kelvarine::testing {

std::string encoded(std::string_view utf8, const char* encoding) {
  UErrorCode error = U_ZERO_ERROR;
  // Four bytes per input byte plus 16: three bytes of input get 28.
  std::string out(utf8.size() * 4 + 16, '\0');
  const int32_t n = ucnv_convert(encoding, "UTF-8", out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                 static_cast<int32_t>(utf8.size()), &error);
  EXPECT_TRUE(U_SUCCESS(error)) << encoding << ": " << u_errorName(error);
  out.resize(static_cast<std::size_t>(std::max(n, 0)));
  return out;
}

}  // namespace kelvarine::testing
