#pragma once
#include <string>
#include <system_error>

// The operating system's error numbers in words a user of the Chinese
// interface can act on. The C library's own texts are English; they stay in
// log lines, which are not shown to the user.
namespace kelvarine::os_error {

// The text for an errno value; a number without a text of its own is named
// by its number, so that it can still be looked up.
std::string text(int err);

// The same for an error code: a system one by its number, any other by its
// category and value.
std::string text(const std::error_code& ec);

}  // namespace kelvarine::os_error
