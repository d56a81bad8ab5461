#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarine::shell {

struct EmbeddedFile {
  std::string_view path;  // "/index.html", "/assets/index-abc.js"
  std::string_view data;
};

// The front end's files compiled into the binary (empty when it was not built).
const std::vector<EmbeddedFile>& embedded_ui_files();

struct UiAsset {
  std::string_view data;
  std::string mime;
};

// The file for a request path ("/" is index.html); the built-in notice page
// for "/" and "/index.html" when the front end was not built.
std::optional<UiAsset> find_ui_asset(std::string_view path);

// The content type for a file name by its extension.
std::string mime_type_for(std::string_view path);

}  // namespace kelvarine::shell
