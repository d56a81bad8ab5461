#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarine::url {

// How many addresses one text may give. A real answer cites a few dozen
// sources at most; the bound keeps a broken or hostile reply (megabytes of
// links) from filling a snapshot and its analysis with hundreds of thousands
// of addresses, and the time of the scan with them.
inline constexpr std::size_t kMaxUrlsPerText = 2000;

// Web addresses in a text, in order of appearance, duplicates kept; the first
// `kMaxUrlsPerText` of them.
std::vector<std::string> extract_urls(std::string_view text);

// Whether an address points at an answer image rather than a source.
bool is_image_url(std::string_view url);

}  // namespace kelvarine::url
