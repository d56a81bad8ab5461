#pragma once
#include <string>
#include <string_view>

namespace kelvarine::testing {

// `utf8` in the encoding of the given ICU converter name, as another program
// would save it (ICU's "GBK" writes € as 0x80, as code page 936 does).
std::string encoded(std::string_view utf8, const char* encoding);

}  // namespace kelvarine::testing
