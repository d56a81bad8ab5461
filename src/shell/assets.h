#pragma once
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "shell/embedded_files.h"

namespace kelvarine::shell {

// The origin the front end is served from, and the page the main window opens.
inline constexpr std::string_view kAppScheme = "kelvarine";
inline constexpr std::string_view kAppOrigin = "kelvarine://app";
inline constexpr std::string_view kAppStartUrl = "kelvarine://app/";

// The Content-Type of a served file, by its extension.
std::string_view mime_type_for(std::string_view path);

struct Asset {
  std::string_view mime_type;
  std::span<const unsigned char> bytes;
};

// The file served for a request path of the application origin ("/", "/assets/x.js", …):
// "/" is index.html; a missing path without an extension is index.html as well,
// so that the front end's own routes survive a reload; anything else missing, and
// any path that climbs out with "..", is none.
std::optional<Asset> find_asset(const std::vector<EmbeddedFile>& files, std::string_view request_path);
std::optional<Asset> find_front_end_asset(std::string_view request_path);

}  // namespace kelvarine::shell
