#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

namespace kelvarine::shell {

// The event that carries files dropped on the window to the page.
inline constexpr std::string_view kDragDropEvent = "kelvarine://drag-drop";

// The local paths of a dropped text/uri-list: file: addresses (no host, or
// "localhost") percent-decoded, in order; comments, blank lines and other
// addresses are skipped.
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

// The payload of the drag-drop event: the dropped files' local paths.
struct DragDropPayload {
  std::vector<std::string> paths;

  // {"paths": [...]}
  Json to_json() const;
};

}  // namespace kelvarine::shell
