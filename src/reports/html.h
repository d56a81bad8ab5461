#pragma once
#include <string>
#include <string_view>

namespace kelvarine::reports {

// Text for an HTML element or a quoted attribute: &, <, >, " and ' as entities.
std::string html_escape(std::string_view text);

}  // namespace kelvarine::reports
