/*
 * Opens an .xlsx file with libzip and finds its parts by following relationships: the package's
 * own name the workbook, and the workbook's name the sheets and the shared strings. These small
 * parts are read whole, within the limits, and parsed by pugixml, while a sheet's part is handed
 * out as a stream. Package::open must set the archive and the limits before it reads a part, since
 * read_part and relationships depend on both. What goes wrong is reported as a text for the user.
 */
#include "xlsx/package.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "support/office_file.h"

namespace kelvarine::xlsx {

namespace {

// Generators choose their own namespace prefixes, so names are compared without them: "x:sheet"
// and "sheet" both give "sheet".
std::string_view local_name(const char* name) {
  std::string_view n(name);
  const auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

bool is_named(const pugi::xml_node& node, std::string_view local) {
  return node.type() == pugi::node_element && local_name(node.name()) == local;
}

// Gives a null node when nothing matches; pugixml lets callers go on with one, so a workbook
// without <sheets> simply has no children to walk.
pugi::xml_node child_named(const pugi::xml_node& parent, std::string_view local) {
  for (pugi::xml_node child : parent.children())
    if (is_named(child, local)) return child;
  return {};
}

// Attribute by local name, whatever prefix the generator chose.
pugi::xml_attribute attr_named(const pugi::xml_node& node, std::string_view local, bool prefixed) {
  for (pugi::xml_attribute a : node.attributes()) {
    const std::string_view name(a.name());
    const bool has_prefix = name.find(':') != std::string_view::npos;
    // `prefixed` keeps apart attributes that share a local name: with true, "r:id" matches "id"
    // but a bare "id" does not.
    if (has_prefix == prefixed && local_name(a.name()) == local) return a;
  }
  return {};
}

std::string dir_of(std::string_view part) {
  const auto slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash));
}

std::string rels_of(std::string_view part) {
  const auto slash = part.rfind('/');
  // The empty name stands for the package itself and gives "_rels/.rels"; "xl/workbook.xml" gives
  // "xl/_rels/workbook.xml.rels" below.
  if (slash == std::string_view::npos) return fmt::format("_rels/{}.rels", part);
  return fmt::format("{}/_rels/{}.rels", part.substr(0, slash), part.substr(slash + 1));
}

bool type_is(std::string_view type, std::string_view suffix) {
  // Only the last segment of the type URI is compared, so the differing prefixes of the format's
  // variants do not matter. The "/" before it must be there, and the size test keeps that index in
  // range.
  return type.size() > suffix.size() && type.ends_with(suffix) && type[type.size() - suffix.size() - 1] == '/';
}

constexpr const char* kOldXls = "文件不是 .xlsx 工作簿（是旧版 .xls 格式，请在 Excel 中另存为 .xlsx 后再试）";
constexpr const char* kNotZip = "文件不是 .xlsx 工作簿（不是 zip 格式）";

// What a file that libzip does not take as an archive is.
std::string not_zip_text(const std::filesystem::path& path) {
  switch (office_file::classify_not_zip(path)) {
    case office_file::NotZipKind::Encrypted: return kEncrypted;
    case office_file::NotZipKind::OldFormat: return kOldXls;
    case office_file::NotZipKind::CutShort: return kDamaged;
    case office_file::NotZipKind::Other: break;
  }
  return kNotZip;
}

std::string open_error_text(zip_error_t* error, const std::filesystem::path& path) {
  switch (zip_error_code_zip(error)) {
    case ZIP_ER_NOENT: return "文件不存在";
    case ZIP_ER_NOZIP: return not_zip_text(path);
    case ZIP_ER_INCONS: return kDamaged;
    default: return fmt::format("无法读取文件：{}", zip_error_strerror(error));
  }
}

// Parses a small part (the workbook, relationships) in place; `buffer` must
// outlive the document. Its bytes are UTF-8 whatever the part was saved in
// (open_part converts them).
Status parse(const std::string& name, std::string& buffer, pugi::xml_document& doc, std::size_t max_nodes) {
  // Counts the start tags before pugixml builds its tree, so that a part with too many elements is
  // refused before memory is spent on nodes. "<a><b/></a>" counts 2. A "<" inside a comment or
  // CDATA may count too, so the number can be too high but not too low.
  std::size_t count = 0;
  for (std::size_t i = buffer.find('<'); i != std::string::npos; i = buffer.find('<', i + 1))
    if (i + 1 < buffer.size() && buffer[i + 1] != '/' && buffer[i + 1] != '!' && buffer[i + 1] != '?') ++count;
  if (count > max_nodes) return fail(fmt::format("部件 {} 的 XML 元素超过 {} 个，超出可读取的范围", name, max_nodes));
  // Parsing in place changes `buffer`, and the names and values of `doc` point into it. The fixed
  // encoding keeps pugixml from guessing one.
  const auto result = doc.load_buffer_inplace(buffer.data(), buffer.size(),
                                              pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_utf8);
  if (!result)
    return fail(fmt::format("部件 {} 不是有效的 XML：{}（位置 {}）", name, result.description(), result.offset));
  return {};
}

}  // namespace

std::string resolve_target(std::string_view source_dir, std::string_view target) {
  std::string joined;
  if (!target.empty() && target.front() == '/') {
    joined = std::string(target.substr(1));
  } else {
    joined = std::string(source_dir);
    if (!joined.empty()) joined += '/';
    joined += target;
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= joined.size()) {
    const std::size_t slash = std::min(joined.find('/', start), joined.size());
    const std::string segment = joined.substr(start, slash - start);
    // ".." drops the last segment and has no effect at the root: "xl/worksheets" with
    // "../sharedStrings.xml" gives "xl/sharedStrings.xml".
    if (segment == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!segment.empty() && segment != ".") {
      parts.push_back(segment);
    }
    start = slash + 1;
  }
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

Result<std::unique_ptr<Package>> Package::open(const std::filesystem::path& path, ReadLimits limits,
                                               const CancelToken* cancel) {
  std::error_code ec;
  // An error in this test is ignored, as zip_open then meets the same path and reports its own.
  if (std::filesystem::is_directory(path, ec)) return fail("选择的是文件夹，不是 .xlsx 文件");
  int code = 0;
  zip_t* raw = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!raw) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = open_error_text(&error, path);
    zip_error_fini(&error);
    return fail(std::move(text));
  }
  auto impl = std::unique_ptr<Package>(new Package());
  // The package takes over the handle before the first step that can return early. The constructor
  // is private, which is why make_unique is not used above.
  impl->archive_.zip.reset(raw);
  impl->archive_.cancel = cancel;
  impl->limits_ = limits;

  // The package relationships name the workbook part; files written by hand
  // sometimes omit them, so the conventional name is the fallback.
  std::string workbook_part;
  auto package_rels = KV_TRY(impl->relationships(""));
  // If several relationships match, the last in order of id wins; the same holds for the shared
  // strings below.
  for (const auto& [id, rel] : package_rels)
    if (type_is(rel.type, "officeDocument")) workbook_part = rel.part;
  if (workbook_part.empty()) workbook_part = "xl/workbook.xml";

  auto bytes = KV_TRY(impl->read_part(workbook_part));
  if (!bytes) return fail(fmt::format("文件不是 .xlsx 工作簿（缺少 {}）", workbook_part));
  pugi::xml_document doc;
  KV_TRY(parse(workbook_part, *bytes, doc, impl->limits_.max_xml_nodes));
  const pugi::xml_node root = doc.document_element();
  if (!is_named(root, "workbook")) return fail(fmt::format("文件不是 .xlsx 工作簿（{} 不是工作簿）", workbook_part));

  auto rels = KV_TRY(impl->relationships(workbook_part));
  for (const auto& [id, rel] : rels)
    if (type_is(rel.type, "sharedStrings")) impl->shared_strings_part_ = rel.part;
  // A workbook that does not relate its shared strings gets the usual name in its own folder,
  // "xl/sharedStrings.xml" for "xl/workbook.xml". Whether that part exists is not checked here.
  if (impl->shared_strings_part_.empty())
    impl->shared_strings_part_ = resolve_target(dir_of(workbook_part), "sharedStrings.xml");

  for (pugi::xml_node sheet : child_named(root, "sheets").children()) {
    if (!is_named(sheet, "sheet")) continue;
    SheetEntry entry;
    entry.name = sheet.attribute("name").value();
    const auto rel = rels.find(attr_named(sheet, "id", true).value());
    if (rel != rels.end()) {
      entry.part = rel->second.part;
      entry.worksheet = type_is(rel->second.type, "worksheet");
    } else {
      // Without its relationship the sheet's kind is unknown: reading it fails
      // with a text rather than passing for an empty chart sheet.
      entry.worksheet = true;
    }
    // Sheets are added in workbook order, those without a usable relationship included, so an
    // index keeps meaning the same sheet.
    impl->sheets_.push_back(std::move(entry));
  }
  return impl;
}

Result<std::optional<std::string>> Package::read_part(const std::string& name) const {
  auto source = KV_TRY(open_part(archive_, name, {.limit = limits_.max_part_bytes, .refuse_declared_excess = true}));
  // A missing part is an empty optional rather than a failure, and the caller decides: open
  // refuses a file without its workbook, while relationships takes it as having none.
  if (!source) return std::optional<std::string>();
  std::string data;
  std::array<char, 64 * 1024> chunk;
  for (;;) {
    const std::size_t n = KV_TRY((*source)(chunk.data(), chunk.size()));
    if (n == 0) break;
    data.append(chunk.data(), n);
  }
  return std::optional<std::string>(std::move(data));
}

Result<std::map<std::string, Relationship>> Package::relationships(const std::string& part) const {
  std::map<std::string, Relationship> out;
  const std::string rels_name = rels_of(part);
  auto bytes = KV_TRY(read_part(rels_name));
  if (!bytes) return out;
  pugi::xml_document doc;
  KV_TRY(parse(rels_name, *bytes, doc, limits_.max_xml_nodes));
  const pugi::xml_node root = doc.document_element();
  const std::string source_dir = dir_of(part);
  for (pugi::xml_node rel : root.children()) {
    if (!is_named(rel, "Relationship")) continue;
    // An external target lies outside the archive and must not be resolved as a part name.
    if (std::string_view(rel.attribute("TargetMode").value()) == "External") continue;
    // Both texts are copied into strings, since `doc` and `bytes` are gone when the map is
    // returned. A repeated id keeps its last entry.
    out[rel.attribute("Id").value()] = {rel.attribute("Type").value(),
                                        resolve_target(source_dir, rel.attribute("Target").value())};
  }
  return out;
}

Result<XmlStream> Package::open_sheet(const SheetEntry& entry, PartOptions options) const {
  // An entry whose relationship was not found has an empty part and ends here, named by its sheet.
  if (entry.part.empty()) return fail(fmt::format("工作表「{}」缺少数据部件", entry.name));
  options.read_ahead = true;
  auto source = KV_TRY(open_part(archive_, entry.part, options));
  if (!source) return fail(fmt::format("工作表「{}」缺少数据部件 {}", entry.name, entry.part));
  return XmlStream(entry.part, std::move(*source));
}

}  // namespace kelvarine::xlsx
