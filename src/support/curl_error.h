#pragma once
#include <string>

// libcurl's result codes in words a user of the Chinese interface can act on.
// curl's own texts (and its error buffer) are English; they stay in log lines.
namespace kelvarine::curl_error {

// The text for a CURLcode value; a code without a text of its own is named by
// its number, so that it can still be looked up.
std::string text(int code);

}  // namespace kelvarine::curl_error
