#pragma once
#include <string>
#include <string_view>

#include "xlsx/xml_stream.h"

namespace kelvarine::xlsx {

// The bytes of an XML part as UTF-8, whatever encoding it was saved in: a part
// that begins with a UTF-16 or UTF-32 byte-order mark, or with "<" in UTF-16,
// or whose XML declaration names an encoding other than UTF-8 (GBK, GB18030,
// ISO-8859-1…) is converted as it is read; a UTF-8 part passes unchanged, its
// byte-order mark dropped. An encoding that cannot be converted, and bytes that
// do not belong to the named encoding, fail the read with a text naming it.
XmlStream::Source utf8_source(std::string part, XmlStream::Source raw);

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or code
// points past U+10FFFF).
bool valid_utf8(std::string_view bytes);

}  // namespace kelvarine::xlsx
