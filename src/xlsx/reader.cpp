#include "xlsx/reader.h"

#include <zip.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "support/text.h"

namespace kelvarine::xlsx {

namespace {

constexpr uint32_t kMaxRows = 1'048'576;  // the format's own bounds
constexpr uint32_t kMaxCols = 16'384;

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string_view local_name(const char* name) {
  std::string_view n(name);
  const auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

bool is_named(const pugi::xml_node& node, std::string_view local) {
  return node.type() == pugi::node_element && local_name(node.name()) == local;
}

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
    if (has_prefix == prefixed && local_name(a.name()) == local) return a;
  }
  return {};
}

// All character data directly inside an element (text and CDATA sections).
std::string node_text(const pugi::xml_node& node) {
  std::string out;
  for (pugi::xml_node child : node.children())
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) out += child.value();
  return out;
}

// Workbook strings escape characters that XML cannot hold as "_xHHHH_"
// (a carriage return is "_x000D_", a literal "_x" is "_x005F_x").
std::string unescape_ooxml(std::string_view s) {
  if (s.find("_x") == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (i + 7 <= s.size() && s[i] == '_' && s[i + 1] == 'x' && s[i + 6] == '_') {
      uint32_t cp = 0;
      const auto [end, ec] = std::from_chars(s.data() + i + 2, s.data() + i + 6, cp, 16);
      const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
      if (ec == std::errc() && end == s.data() + i + 6 && !surrogate) {
        text::append_utf8(out, cp);
        i += 7;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

// The text of a shared or inline string: its plain text, or its rich-text runs
// joined; phonetic guides (rPh) are not part of the displayed text.
std::string string_item_text(const pugi::xml_node& item) {
  std::string out;
  for (pugi::xml_node child : item.children()) {
    if (is_named(child, "t")) {
      out += node_text(child);
    } else if (is_named(child, "r")) {
      for (pugi::xml_node run_child : child.children())
        if (is_named(run_child, "t")) out += node_text(run_child);
    }
  }
  return unescape_ooxml(out);
}

// Shortest decimal form that reads back as the same number, never in exponent
// notation (a cell holding 100000 must not read as "1e+05").
std::string number_text(std::string_view raw) {
  std::string_view s = raw;
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::string(raw);
  if (value == 0) return "0";
  std::array<char, 400> buffer;  // enough for any double in fixed notation
  const auto res = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (res.ec != std::errc()) return std::string(raw);
  return std::string(buffer.data(), res.ptr);
}

// "B3" -> (row 2, col 1), 0-based.
std::optional<std::pair<uint32_t, uint32_t>> parse_cell_ref(std::string_view ref) {
  std::size_t i = 0;
  uint64_t col = 0;
  while (i < ref.size() && ref[i] != '$' && !(ref[i] >= '0' && ref[i] <= '9')) {
    char c = ref[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z' || i >= 3) return std::nullopt;
    col = col * 26 + static_cast<uint64_t>(c - 'A' + 1);
    ++i;
  }
  if (i < ref.size() && ref[i] == '$') ++i;
  uint64_t row = 0;
  const auto [end, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), row);
  if (col == 0 || ec != std::errc() || end != ref.data() + ref.size() || row == 0 || row > kMaxRows || col > kMaxCols)
    return std::nullopt;
  return std::pair{static_cast<uint32_t>(row - 1), static_cast<uint32_t>(col - 1)};
}

// Elements in an XML text, counted from its start tags before anything is
// parsed, so that the parsed tree's size is known to be bounded.
std::size_t count_start_tags(std::string_view xml) {
  std::size_t count = 0;
  for (std::size_t i = xml.find('<'); i != std::string_view::npos; i = xml.find('<', i + 1)) {
    if (i + 1 < xml.size() && xml[i + 1] != '/' && xml[i + 1] != '!' && xml[i + 1] != '?') ++count;
  }
  return count;
}

// Part names resolve against the folder of the part that refers to them.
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

std::string dir_of(std::string_view part) {
  const auto slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash));
}

std::string rels_of(std::string_view part) {
  const auto slash = part.rfind('/');
  if (slash == std::string_view::npos) return fmt::format("_rels/{}.rels", part);
  return fmt::format("{}/_rels/{}.rels", part.substr(0, slash), part.substr(slash + 1));
}

bool type_is(std::string_view type, std::string_view suffix) {
  return type.size() > suffix.size() && type.ends_with(suffix) && type[type.size() - suffix.size() - 1] == '/';
}

std::string open_error_text(zip_error_t* error) {
  switch (zip_error_code_zip(error)) {
    case ZIP_ER_NOENT: return "文件不存在";
    case ZIP_ER_NOZIP: return "文件不是 .xlsx 工作簿（不是 zip 格式）";
    case ZIP_ER_INCONS: return "文件已损坏，无法作为 .xlsx 工作簿读取";
    default: return fmt::format("无法读取文件：{}", zip_error_strerror(error));
  }
}

struct Relationship {
  std::string type;
  std::string part;
};

}  // namespace

struct SheetEntry {
  std::string name;
  std::string part;  // empty when the relationship names no part
  bool worksheet = false;
};

struct Workbook::Impl {
  ZipPtr zip;
  ReadLimits limits;
  std::vector<SheetEntry> sheets;
  std::string shared_strings_part;

  // The decompressed bytes of a part; none when the archive lacks it.
  Result<std::optional<std::string>> read_part(const std::string& name) const {
    const zip_int64_t index = zip_name_locate(zip.get(), name.c_str(), ZIP_FL_NOCASE);
    if (index < 0) return std::optional<std::string>();
    zip_stat_t st;
    zip_stat_init(&st);
    const bool known_size =
        zip_stat_index(zip.get(), static_cast<zip_uint64_t>(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0;
    if (known_size && st.size > limits.max_part_bytes) return fail(too_large(name));
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(index), 0));
    if (!file) return fail(fmt::format("无法读取部件 {}：{}", name, zip_strerror(zip.get())));
    std::string data;
    if (known_size) data.reserve(static_cast<std::size_t>(st.size));
    // The declared size may lie; the decompressed stream is capped as it is read.
    std::array<char, 64 * 1024> chunk;
    for (;;) {
      const zip_int64_t n = zip_fread(file.get(), chunk.data(), chunk.size());
      if (n < 0) return fail(fmt::format("无法读取部件 {}：{}", name, zip_file_strerror(file.get())));
      if (n == 0) break;
      if (data.size() + static_cast<std::size_t>(n) > limits.max_part_bytes) return fail(too_large(name));
      data.append(chunk.data(), static_cast<std::size_t>(n));
    }
    return std::optional<std::string>(std::move(data));
  }

  std::string too_large(const std::string& name) const {
    return fmt::format("部件 {} 解压后超过 {} MiB，文件可能已损坏或被恶意构造", name, limits.max_part_bytes >> 20);
  }

  // Parses a part in place; `buffer` must outlive the document.
  Status parse(const std::string& name, std::string& buffer, pugi::xml_document& doc) const {
    if (count_start_tags(buffer) > limits.max_xml_nodes)
      return fail(fmt::format("部件 {} 的 XML 元素超过 {} 个，超出可读取的范围", name, limits.max_xml_nodes));
    const auto result =
        doc.load_buffer_inplace(buffer.data(), buffer.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!result)
      return fail(fmt::format("部件 {} 不是有效的 XML：{}（位置 {}）", name, result.description(), result.offset));
    return {};
  }

  // Relationships of a part by id; an archive without the rels part has none.
  Result<std::map<std::string, Relationship>> relationships(const std::string& part) const {
    std::map<std::string, Relationship> out;
    const std::string rels_name = rels_of(part);
    auto bytes = KV_TRY(read_part(rels_name));
    if (!bytes) return out;
    pugi::xml_document doc;
    KV_TRY(parse(rels_name, *bytes, doc));
    const pugi::xml_node root = doc.document_element();
    const std::string source_dir = dir_of(part);
    for (pugi::xml_node rel : root.children()) {
      if (!is_named(rel, "Relationship")) continue;
      if (std::string_view(rel.attribute("TargetMode").value()) == "External") continue;
      out[rel.attribute("Id").value()] = {rel.attribute("Type").value(),
                                          resolve_target(source_dir, rel.attribute("Target").value())};
    }
    return out;
  }

  Result<std::vector<std::string>> shared_strings() const {
    std::vector<std::string> out;
    if (shared_strings_part.empty()) return out;
    auto bytes = KV_TRY(read_part(shared_strings_part));
    if (!bytes) return out;
    pugi::xml_document doc;
    KV_TRY(parse(shared_strings_part, *bytes, doc));
    for (pugi::xml_node si : doc.document_element().children())
      if (is_named(si, "si")) out.push_back(string_item_text(si));
    return out;
  }
};

Workbook::Workbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Result<Workbook> Workbook::open(const std::filesystem::path& path, ReadLimits limits) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return fail("选择的是文件夹，不是 .xlsx 文件");
  int code = 0;
  zip_t* raw = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!raw) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = open_error_text(&error);
    zip_error_fini(&error);
    return fail(std::move(text));
  }
  auto impl = std::make_unique<Impl>();
  impl->zip.reset(raw);
  impl->limits = limits;

  // The package relationships name the workbook part; files written by hand
  // sometimes omit them, so the conventional name is the fallback.
  std::string workbook_part;
  auto package_rels = KV_TRY(impl->relationships(""));
  for (const auto& [id, rel] : package_rels)
    if (type_is(rel.type, "officeDocument")) workbook_part = rel.part;
  if (workbook_part.empty()) workbook_part = "xl/workbook.xml";

  auto bytes = KV_TRY(impl->read_part(workbook_part));
  if (!bytes) return fail(fmt::format("文件不是 .xlsx 工作簿（缺少 {}）", workbook_part));
  pugi::xml_document doc;
  KV_TRY(impl->parse(workbook_part, *bytes, doc));
  const pugi::xml_node root = doc.document_element();
  if (!is_named(root, "workbook")) return fail(fmt::format("文件不是 .xlsx 工作簿（{} 不是工作簿）", workbook_part));

  auto rels = KV_TRY(impl->relationships(workbook_part));
  for (const auto& [id, rel] : rels)
    if (type_is(rel.type, "sharedStrings")) impl->shared_strings_part = rel.part;
  if (impl->shared_strings_part.empty())
    impl->shared_strings_part = resolve_target(dir_of(workbook_part), "sharedStrings.xml");

  for (pugi::xml_node sheet : child_named(root, "sheets").children()) {
    if (!is_named(sheet, "sheet")) continue;
    SheetEntry entry;
    entry.name = sheet.attribute("name").value();
    const auto rel = rels.find(attr_named(sheet, "id", true).value());
    if (rel != rels.end()) {
      entry.part = rel->second.part;
      entry.worksheet = type_is(rel->second.type, "worksheet");
    }
    impl->sheets.push_back(std::move(entry));
  }
  return Workbook(std::move(impl));
}

std::vector<std::string> Workbook::sheet_names() const {
  std::vector<std::string> names;
  for (const auto& s : impl_->sheets) names.push_back(s.name);
  return names;
}

const std::string& UsedArea::text(std::size_t row, std::size_t col) const {
  static const std::string& empty = *new const std::string();
  if (row >= rows_ || col >= cols_) return empty;
  const auto it = cells_.find({static_cast<uint32_t>(row), static_cast<uint32_t>(col)});
  return it == cells_.end() ? empty : it->second;
}

Result<UsedArea> Workbook::read_sheet(std::size_t index) const {
  if (index >= impl_->sheets.size()) return fail(fmt::format("工作表 {} 不存在", index + 1));
  const SheetEntry& entry = impl_->sheets[index];
  UsedArea area;
  if (!entry.worksheet) return area;  // chart and dialog sheets hold no cells
  if (entry.part.empty()) return fail(fmt::format("工作表「{}」缺少数据部件", entry.name));
  auto bytes = KV_TRY(impl_->read_part(entry.part));
  if (!bytes) return fail(fmt::format("工作表「{}」缺少数据部件 {}", entry.name, entry.part));
  pugi::xml_document doc;
  KV_TRY(impl_->parse(entry.part, *bytes, doc));

  std::optional<std::vector<std::string>> strings;  // loaded on first use
  std::map<std::pair<uint32_t, uint32_t>, std::string> cells;
  int64_t row = -1;
  for (pugi::xml_node row_node : child_named(doc.document_element(), "sheetData").children()) {
    if (!is_named(row_node, "row")) continue;
    if (const auto r = row_node.attribute("r"); r) {
      const uint64_t n = r.as_ullong();
      if (n == 0 || n > kMaxRows) return fail(fmt::format("行号 {} 无效", r.value()));
      row = static_cast<int64_t>(n - 1);
    } else {
      ++row;
    }
    int64_t col = -1;
    for (pugi::xml_node c : row_node.children()) {
      if (!is_named(c, "c")) continue;
      uint32_t cell_row = static_cast<uint32_t>(row);
      if (const auto r = c.attribute("r"); r) {
        const auto ref = parse_cell_ref(r.value());
        if (!ref) return fail(fmt::format("单元格位置 {} 无效", r.value()));
        cell_row = ref->first;
        col = ref->second;
      } else {
        ++col;
        if (row < 0 || col >= kMaxCols) return fail("单元格位置无效");
      }

      const std::string_view type = c.attribute("t").value();
      std::string text;
      if (type == "inlineStr") {
        const pugi::xml_node is = child_named(c, "is");
        if (is) text = string_item_text(is);
      } else if (const pugi::xml_node v = child_named(c, "v"); v) {
        const std::string raw = node_text(v);
        if (type == "s") {
          if (!strings) {
            auto loaded = KV_TRY(impl_->shared_strings());
            strings = std::move(loaded);
          }
          uint64_t i = 0;
          const auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), i);
          if (ec != std::errc() || end != raw.data() + raw.size() || i >= strings->size())
            return fail(fmt::format("单元格 {} 引用的共享文本 {} 不存在", c.attribute("r").value(), raw));
          text = (*strings)[i];
        } else if (type == "b") {
          text = raw == "1" ? "true" : raw == "0" ? "false" : raw;
        } else if (type == "str") {
          text = unescape_ooxml(raw);
        } else if (type == "e" || type == "d") {
          text = raw;
        } else {
          text = number_text(raw);
        }
      }
      // A cell that only carries a format holds no value and widens nothing.
      if (text.empty()) {
        cells.erase({cell_row, static_cast<uint32_t>(col)});
        continue;
      }
      cells[{cell_row, static_cast<uint32_t>(col)}] = std::move(text);
      if (cells.size() > impl_->limits.max_cells)
        return fail(fmt::format("工作表中有值的单元格超过 {} 个，超出导入能处理的范围，请拆分后再导入",
                                impl_->limits.max_cells));
    }
  }
  if (cells.empty()) return area;

  uint32_t top = UINT32_MAX, left = UINT32_MAX, bottom = 0, right = 0;
  for (const auto& [pos, text] : cells) {
    top = std::min(top, pos.first);
    bottom = std::max(bottom, pos.first);
    left = std::min(left, pos.second);
    right = std::max(right, pos.second);
  }
  area.first_row_ = top;
  area.first_col_ = left;
  area.rows_ = bottom - top + 1;
  area.cols_ = right - left + 1;
  for (auto& [pos, text] : cells) area.cells_.emplace(std::pair{pos.first - top, pos.second - left}, std::move(text));
  return area;
}

}  // namespace kelvarine::xlsx
