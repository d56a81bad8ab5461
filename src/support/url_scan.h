#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kelvarine::url {

// Web addresses in a text, in order of appearance, duplicates kept.
std::vector<std::string> extract_urls(std::string_view text);

// Whether an address points at an answer image rather than a source.
bool is_image_url(std::string_view url);

}  // namespace kelvarine::url
