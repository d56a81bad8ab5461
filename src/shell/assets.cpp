/*
 * Turns a request path into the bytes and Content-Type of one embedded file. The path is
 * percent-decoded once, stripped of leading slashes and checked for climbing segments before it is
 * compared with the stored names, so the checks see the same text as the lookup. The result
 * borrows instead of copying: its type points into the static table and its bytes are a view, so
 * nothing in it refers to the decoded temporary.
 */
#include "shell/assets.h"

#include <string>

#include "support/text.h"

namespace kelvarine::shell {

namespace {

struct MimeEntry {
  std::string_view extension;
  std::string_view mime;
};

// Extensions must be written in lower case here, because the lookup lowers only the requested one
// and then compares exactly.
constexpr MimeEntry kMimeTypes[] = {
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"txt", "text/plain; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"wasm", "application/wasm"},
};

// The dot counts only after the last slash and not as the name's first character: "a.b/readme" and
// ".env" have no extension, "app.min.js" has "js".
std::string_view extension_of(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes a path; none when an escape is malformed.
std::optional<std::string> percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out.push_back(in[i]);
      continue;
    }
    // Both digits must be present: in "a%4" the percent sign is at 1 and 1 + 2 reaches the size 3,
    // so the path is refused.
    if (i + 2 >= in.size()) return std::nullopt;
    const int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

const EmbeddedFile* find_file(const std::vector<EmbeddedFile>& files, std::string_view path) {
  for (const auto& f : files) {
    if (f.path == path) return &f;
  }
  return nullptr;
}

}  // namespace

std::string_view mime_type_for(std::string_view path) {
  const std::string ext = text::ascii_lower(extension_of(path));
  for (const auto& entry : kMimeTypes) {
    if (entry.extension == ext) return entry.mime;
  }
  return "application/octet-stream";
}

std::optional<Asset> find_asset(const std::vector<EmbeddedFile>& files, std::string_view request_path) {
  auto decoded = percent_decode(request_path);
  if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
  std::string_view path = *decoded;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // No segment may climb out of the front end's directory.
  for (std::size_t start = 0; start <= path.size();) {
    const auto end = path.find('/', start);
    const std::string_view segment = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
    // "%2e%2e" arrives here already as ".." and is refused, while a name such as "a..b" passes
    // because whole segments are compared.
    if (segment == ".." || segment == ".") return std::nullopt;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string_view name = path.empty() ? std::string_view("index.html") : path;
  const EmbeddedFile* file = find_file(files, name);
  if (!file && extension_of(name).empty()) {
    // The name changes along with the file, since the type below is taken from it; "settings"
    // would give application/octet-stream.
    name = "index.html";
    file = find_file(files, name);
  }
  if (!file) return std::nullopt;
  return Asset{mime_type_for(name), file->bytes};
}

std::optional<Asset> find_front_end_asset(std::string_view request_path) {
  return find_asset(front_end_files(), request_path);
}

}  // namespace kelvarine::shell
