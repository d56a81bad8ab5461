/*
 * Serves the front end's files from memory, each with a content type taken from its extension. The
 * lookup table is built from the embedded files on first use and holds views into them, so no file
 * is copied and their storage must last as long as the program.
 */
#include "shell/ui_assets.h"

#include <unordered_map>

namespace kelvarine::shell {

namespace {

constexpr std::string_view kNotBuiltPage =
    "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>Kelvarine</title></head>"
    "<body style=\"font-family:sans-serif;background:#f8fafc;color:#0f172a;padding:48px\">"
    "<h1>Kelvarine</h1><p>界面尚未构建：请先运行 make run。</p></body></html>";

}  // namespace

std::string mime_type_for(std::string_view path) {
  // Never destroyed: commands may still run on detached workers while the process exits.
  static const auto& types = *new const std::unordered_map<std::string_view, std::string_view>({
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"txt", "text/plain; charset=utf-8"},
      {"map", "application/json"},
      {"wasm", "application/wasm"},
  });
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  // A dot before the last slash belongs to a directory: "/a.b/file" has its dot at 2 and its slash
  // at 4, so it has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  // Only the text after the last dot counts, so "app.js.map" is looked up as "map". The match is
  // case-sensitive: "PNG" gets the fallback type.
  auto it = types.find(path.substr(dot + 1));
  return it == types.end() ? "application/octet-stream" : std::string(it->second);
}

std::optional<UiAsset> find_ui_asset(std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  // Never destroyed: the page may still ask for an asset while the process exits.
  static const auto& index = *[] {
    auto* m = new std::unordered_map<std::string_view, std::string_view>();
    // If a path occurs twice, emplace keeps the first file.
    for (const auto& f : embedded_ui_files()) m->emplace(f.path, f.data);
    return m;
  }();
  if (auto it = index.find(path); it != index.end()) return UiAsset{it->second, mime_type_for(path)};
  // Reached only when the table has no index page, so a built front end's own page wins.
  if (path == "/index.html") return UiAsset{kNotBuiltPage, "text/html; charset=utf-8"};
  return std::nullopt;
}

}  // namespace kelvarine::shell
