#include "xlsx/reader.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "support/decode.h"
#include "support/office_file.h"
#include "support/text.h"
#include "xlsx/xml_stream.h"

namespace kelvarine::xlsx {

namespace {

constexpr uint32_t kMaxRows = 1'048'576;  // the format's own bounds
constexpr uint32_t kMaxCols = 16'384;

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// Inflating a large part costs a quarter of reading it: a thread of its own
// inflates a few chunks ahead while the reader parses the chunk it has.
// `read` runs on that thread only; errors and the end arrive in order.
class ReadAhead {
 public:
  using Read = std::function<Result<std::size_t>(char* out, std::size_t capacity)>;

  explicit ReadAhead(Read read) : read_(std::move(read)), thread_([this] { run(); }) {}
  ~ReadAhead() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  Result<std::size_t> read(char* out, std::size_t capacity) {
    if (taken_ == current_.bytes.size()) {
      if (current_.last) return current_.error.empty() ? Result<std::size_t>(0) : fail(current_.error);
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !ready_.empty(); });
      current_ = std::move(ready_.front());
      ready_.pop_front();
      taken_ = 0;
      lock.unlock();
      changed_.notify_all();
      if (current_.bytes.empty()) return read(out, capacity);
    }
    const std::size_t n = std::min(capacity, current_.bytes.size() - taken_);
    std::memcpy(out, current_.bytes.data() + taken_, n);
    taken_ += n;
    return n;
  }

 private:
  static constexpr std::size_t kChunk = 64 * 1024;
  static constexpr std::size_t kDepth = 4;  // chunks inflated ahead at most
  struct Chunk {
    std::string bytes;
    bool last = false;  // the end of the part, or its error
    std::string error;
  };

  void run() {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stop_ || ready_.size() < kDepth; });
        if (stop_) return;
      }
      Chunk chunk;
      chunk.bytes.resize(kChunk);
      auto n = read_(chunk.bytes.data(), kChunk);
      if (n) {
        chunk.bytes.resize(*n);
        chunk.last = *n == 0;
      } else {
        chunk.bytes.clear();
        chunk.last = true;
        chunk.error = std::move(n).error();
      }
      const bool last = chunk.last;
      {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(chunk));
      }
      changed_.notify_all();
      if (last) return;
    }
  }

  Read read_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Chunk> ready_;
  bool stop_ = false;
  Chunk current_;  // the reader's, outside the lock
  std::size_t taken_ = 0;
  std::thread thread_;  // last: it starts once the rest is in place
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

// A value as written, without the XML white space around it.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The shortest decimal text that reads back as the same double (all the
// digits that takes, up to 17: 12345678901234567890 reads as
// "1.2345678901234567E+19", where a spreadsheet's General format would show
// its 15 significant digits, "1.23456789012346E+19"), laid out as that format
// lays it out: plain from 1E-04 up to below 1E+15 (a cell holding 100000 reads
// as "100000", not "1e+05"), with an exponent beyond ("1E+15", "1.5E+300",
// "1E-05"), so that no digit appears that the stored value lacks.
std::string number_text(std::string_view raw) {
  const std::string_view s = trimmed(raw);
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::string(raw);
  if (value == 0) return "0";
  // "-d.ddde-ddd": the significant digits and the decimal exponent.
  std::array<char, 32> buffer;
  const auto res = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  if (res.ec != std::errc()) return std::string(raw);
  const std::string_view sci(buffer.data(), static_cast<std::size_t>(res.ptr - buffer.data()));
  const std::size_t e = sci.find('e');
  const bool negative = sci.front() == '-';
  std::string digits;
  for (const char c : sci.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
    if (c != '.') digits += c;
  int exponent = 0;
  const std::string_view exp_text = sci.substr(e + 1);
  std::from_chars(exp_text.data() + (exp_text.front() == '+' ? 1 : 0), exp_text.data() + exp_text.size(), exponent);

  std::string out = negative ? "-" : "";
  const auto digit_count = static_cast<int>(digits.size());
  if (exponent < -4 || exponent >= 15) {
    out += digits.front();
    if (digit_count > 1) out += '.' + digits.substr(1);
    out += fmt::format("E{}{:02}", exponent < 0 ? '-' : '+', std::abs(exponent));
  } else if (exponent < 0) {
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else if (digit_count <= exponent + 1) {
    out += digits + std::string(static_cast<std::size_t>(exponent + 1 - digit_count), '0');
  } else {
    const auto point = static_cast<std::size_t>(exponent + 1);
    out += digits.substr(0, point) + '.' + digits.substr(point);
  }
  return out;
}

// (row 2, col 1), 0-based -> "B3".
std::string cell_name(uint32_t row, uint32_t col) {
  std::string letters;
  for (uint64_t n = uint64_t{col} + 1; n > 0; n = (n - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  return fmt::format("{}{}", letters, uint64_t{row} + 1);
}

// A cell whose text holds bytes that are not UTF-8 (in a part that is UTF-8):
// what they were meant to say cannot be known, so nothing of it is stored.
std::string not_utf8_text(uint32_t row, uint32_t col, const std::string& part) {
  return fmt::format(
      "单元格 {} 的文字不是有效的 UTF-8 编码（部件 {}），无法读取；文件可能已损坏，请在 Excel 中另存为 .xlsx 后再试",
      cell_name(row, col), part);
}

// Plain decimal digits, as nearly every number in a sheet's markup is written
// (a row number, a cell's row, a string's index): a loop, where from_chars
// would cost more than the rest of reading the cell. False for anything else,
// and past 19 digits, which the callers then read as before.
bool plain_decimal(std::string_view s, uint64_t& out) {
  while (s.size() > 1 && s.front() == '0') s.remove_prefix(1);
  if (s.empty() || s.size() > 19) return false;
  uint64_t value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  out = value;
  return true;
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
  if (col == 0 || !plain_decimal(ref.substr(i), row) || row == 0 || row > kMaxRows || col > kMaxCols)
    return std::nullopt;
  return std::pair{static_cast<uint32_t>(row - 1), static_cast<uint32_t>(col - 1)};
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

constexpr const char* kDamaged = "文件已损坏，无法作为 .xlsx 工作簿读取";
constexpr const char* kEncrypted = "文件已加密（设有打开密码），无法读取；请在 Excel 中取消密码并另存后再试";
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

// A part that cannot be opened or decompressed.
std::string part_error_text(int zip_code, const std::string& part) {
  switch (zip_code) {
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_ENCRNOTSUPP: return kEncrypted;
    case ZIP_ER_COMPNOTSUPP:
      return fmt::format("文件中的部件 {} 使用了不支持的压缩方式，无法读取；请在 Excel 中另存为 .xlsx 后再试", part);
    default: return fmt::format("{}（部件 {} 无法解压）", kDamaged, part);
  }
}

bool all_space(std::string_view s) {
  for (const char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

// pugixml's reading of an unsigned attribute (leading white space, a "0x"
// prefix, digits up to the first other character), for row numbers.
uint64_t attribute_number(std::string_view s) {
  if (uint64_t plain = 0; plain_decimal(s, plain)) return plain;
  while (!s.empty() && all_space(s.substr(0, 1))) s.remove_prefix(1);
  if (s.starts_with('-')) return 0;
  if (s.starts_with('+')) s.remove_prefix(1);
  int base = 10;
  if (s.starts_with("0x") || s.starts_with("0X")) {
    base = 16;
    s.remove_prefix(2);
  }
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  if (ec == std::errc::result_out_of_range) return UINT64_MAX;
  return ec == std::errc() ? value : 0;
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
  // libzip may not be used on one archive from two threads at once: every
  // call on it, from the reader or from the threads that inflate ahead, holds
  // this lock. Declared first, it outlasts the archive and its open parts.
  mutable std::mutex zip_mutex;
  ZipPtr zip;
  ReadLimits limits;
  std::vector<SheetEntry> sheets;
  std::string shared_strings_part;
  const CancelToken* cancel = nullptr;

  // The shared strings as one forward walk over their part, shared by all
  // reads of the workbook: a string is read when a cell first names it, and
  // what the walk passes on its way is only told apart as empty or not. The
  // texts of strings it passed without keeping them are read by a walk of
  // their own from the part's start (fetch_strings), which leaves this one
  // where it is.
  struct StringWalk {
    std::optional<XmlStream> xml;
    bool opened = false;
    bool ended = false;       // the part ended; `next` is the number of strings
    uint64_t next = 0;        // the index of the string the walk reads next
    std::vector<bool> empty;  // of every string passed so far, by index
  };
  mutable StringWalk walk;

  std::string too_large(const std::string& name, uint64_t limit) const {
    return fmt::format("部件 {} 解压后超过 {} MiB，文件可能已损坏或被恶意构造", name, limit >> 20);
  }

  // Texts a read must hold at once that pass max_part_bytes: many long cells
  // of a real workbook, not a sign of damage.
  std::unexpected<std::string> texts_too_large() const {
    return fail(
        fmt::format("部件 {} 中要同时读取的文字超过 {} MiB，文字过多过长，超出可读取的范围；请删减过长的单元格"
                    "或拆分工作表后再试",
                    shared_strings_part, limits.max_part_bytes >> 20));
  }

  // The decompressed bytes of a part as a source for the XML reader, at most
  // `limit` of them; none when the archive lacks the part. With `whole`, a part
  // that declares a larger size fails before it is read. With `since_row`, the
  // bytes read since the reader last set it to 0 may not pass max_part_bytes
  // either (a sheet read as rows: no row, nor what lies between two, may).
  // With `ahead`, a thread inflates the part a few chunks ahead of its reader
  // (for the large parts read as a stream).
  Result<std::optional<XmlStream::Source>> open_part(const std::string& name, uint64_t limit, bool whole,
                                                     std::shared_ptr<uint64_t> since_row = nullptr,
                                                     uint64_t max_ratio = 0, bool ahead = false) const {
    std::unique_lock lock(zip_mutex);
    const zip_int64_t index = zip_name_locate(zip.get(), name.c_str(), ZIP_FL_NOCASE);
    if (index < 0) return std::optional<XmlStream::Source>();
    zip_stat_t st;
    zip_stat_init(&st);
    const bool known_size =
        zip_stat_index(zip.get(), static_cast<zip_uint64_t>(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0;
    if (whole && known_size && st.size > limit) return fail(too_large(name, limit));
    // A member that cannot be opened (encrypted, or compressed in a way libzip
    // lacks) gives no handle: there is nothing to close.
    zip_file_t* opened = zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(index), 0);
    if (!opened) return fail(part_error_text(zip_error_code_zip(zip_get_error(zip.get())), name));
    lock.unlock();
    std::shared_ptr<zip_file_t> file(opened, [this](zip_file_t* f) {
      std::lock_guard closing(zip_mutex);
      zip_fclose(f);
    });
    ReadAhead::Read inflate = [this, file, name](char* out, std::size_t capacity) -> Result<std::size_t> {
      std::lock_guard reading(zip_mutex);
      const zip_int64_t n = zip_fread(file.get(), out, capacity);
      if (n < 0) return fail(part_error_text(zip_error_code_zip(zip_file_get_error(file.get())), name));
      return static_cast<std::size_t>(n);
    };
    if (ahead)
      inflate = [reader = std::make_shared<ReadAhead>(std::move(inflate))](char* out, std::size_t capacity) {
        return reader->read(out, capacity);
      };
    // The declared size may lie; the decompressed stream is capped as it is read.
    auto read = std::make_shared<uint64_t>(0);
    // With `max_ratio`, past max_part_bytes the part may not inflate to more
    // than that many times its compressed size: said by its declared size at
    // once, and checked as it is read (the declared size may lie).
    const uint64_t compressed = (st.valid & ZIP_STAT_COMP_SIZE) != 0 ? std::max<uint64_t>(st.comp_size, 1) : 0;
    const auto too_inflated = [this, max_ratio, compressed](uint64_t size) {
      return max_ratio && compressed && size > limits.max_part_bytes && size / compressed > max_ratio;
    };
    const auto inflated_text = [name, max_ratio] {
      return fmt::format("部件 {} 解压后是压缩时的 {} 倍以上，文件可能已损坏或被恶意构造", name, max_ratio);
    };
    if (known_size && too_inflated(st.size)) return fail(inflated_text());
    XmlStream::Source source = [this, inflate = std::move(inflate), read, name, limit, since_row, too_inflated,
                                inflated_text](char* out, std::size_t capacity) -> Result<std::size_t> {
      if (cancel && cancel->is_cancelled()) return fail(std::string(kReadCancelled));
      const std::size_t n = KV_TRY(inflate(out, capacity));
      *read += static_cast<uint64_t>(n);
      if (*read > limit) return fail(too_large(name, limit));
      if (too_inflated(*read)) return fail(inflated_text());
      if (since_row) {
        *since_row += static_cast<uint64_t>(n);
        if (*since_row > limits.max_part_bytes) return fail(too_large(name, limits.max_part_bytes));
      }
      return n;
    };
    return std::optional<XmlStream::Source>(
        decode::xml_source(name, std::move(source), "请在 Excel 中另存为 .xlsx 后再试"));
  }

  // The decompressed bytes of a part; none when the archive lacks it.
  Result<std::optional<std::string>> read_part(const std::string& name) const {
    auto source = KV_TRY(open_part(name, limits.max_part_bytes, true));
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

  std::unexpected<std::string> too_many_elements(const std::string& name) const {
    return fail(fmt::format("部件 {} 的 XML 元素超过 {} 个，超出可读取的范围", name, limits.max_xml_nodes));
  }

  // Parses a small part (the workbook, relationships) in place; `buffer` must
  // outlive the document. Its bytes are UTF-8 whatever the part was saved in
  // (open_part converts them).
  Status parse(const std::string& name, std::string& buffer, pugi::xml_document& doc) const {
    std::size_t count = 0;
    for (std::size_t i = buffer.find('<'); i != std::string::npos; i = buffer.find('<', i + 1))
      if (i + 1 < buffer.size() && buffer[i + 1] != '/' && buffer[i + 1] != '!' && buffer[i + 1] != '?') ++count;
    if (count > limits.max_xml_nodes) return too_many_elements(name);
    const auto result = doc.load_buffer_inplace(
        buffer.data(), buffer.size(), pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_utf8);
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

  // Reads the next <si> of the shared strings (no tree of the part is built):
  // its plain text or its rich-text runs joined; phonetic guides (rPh) are
  // not part of the displayed text. With `keep` the text is read whole into
  // `text`, otherwise only far enough to tell whether it is empty. False at
  // the end of the part. The part may be large (a question bank of a million
  // rows stores a million texts): only the bytes read are bounded, and what
  // is kept.
  Result<bool> read_string(StringWalk& walk, bool keep, std::string& text) const {
    if (!walk.opened) {
      // Texts stored once each compress a few times; far more is a bomb of
      // repeated markup, refused before its walk takes minutes.
      auto source = shared_strings_part.empty() ? std::optional<XmlStream::Source>()
                                                : KV_TRY(open_part(shared_strings_part, limits.max_scan_bytes, true,
                                                                   nullptr, limits.max_strings_ratio, true));
      walk.opened = true;
      if (!source) {
        walk.ended = true;
        return false;
      }
      walk.xml.emplace(shared_strings_part, std::move(*source));
    }
    if (walk.ended) return false;
    XmlStream& xml = *walk.xml;
    bool in_si = false, in_r = false;
    std::optional<DirectText> t;  // the <t> being read, directly in <si> or in a run
    std::size_t t_depth = 0;
    text.clear();
    for (;;) {
      const auto event = KV_TRY(xml.next());
      if (event == XmlStream::Event::done) {
        walk.ended = true;
        return false;
      }
      const std::size_t depth = xml.depth();
      if (event == XmlStream::Event::start) {
        if (t && depth == t_depth + 1) t->add(event, xml);
        const std::string_view name = xml.local_name();
        if (depth == 2 && name == "si") {
          in_si = true;
          // Nearly every string is one plain <t>: read whole, as its events would give it.
          if (const auto plain = xml.simple_element("t")) {
            text.append(keep ? *plain : plain->substr(0, text.empty() ? 1 : 0));
            if (text.size() > limits.max_part_bytes) return texts_too_large();
          }
        } else if (in_si && depth == 3 && name == "r") {
          in_r = true;
        } else if (in_si && name == "t" && (depth == 3 || (in_r && depth == 4))) {
          // Of a text that is not kept, one byte tells whether it is empty (a
          // run of white space counts when it is all the text holds).
          t.emplace(keep ? limits.max_part_bytes + 1 : (text.empty() ? 1 : 0));
          t_depth = depth;
        }
      } else if (event == XmlStream::Event::end) {
        if (t && depth + 1 == t_depth) {
          t->add(event, xml);
          text += t->out();
          t.reset();
          if (text.size() > limits.max_part_bytes) return texts_too_large();
        } else if (in_r && depth == 2) {
          in_r = false;
        } else if (in_si && depth == 1) {
          if (keep) text = unescape_ooxml(text);
          return true;
        }
      } else if (t && depth == t_depth) {
        // Text, CDATA and skipped markup alike: a comment ends a run of white space.
        t->add(event, xml);
      }
    }
  }

  // Moves a walk to the string at `index` (from the part's start when it has
  // passed it), its text into `text` when `keep`. Whether it is empty; none
  // when the part holds no such string.
  Result<std::optional<bool>> string_at(StringWalk& walk, uint64_t index, bool keep, std::string& text) const {
    if (index < walk.next && !keep) return std::optional<bool>(walk.empty[index]);
    if (index < walk.next) walk = StringWalk{.empty = std::move(walk.empty)};
    if (walk.ended) return std::optional<bool>();
    for (;;) {
      const bool wanted = walk.next == index;
      if (!KV_TRY(read_string(walk, wanted && keep, text))) return std::optional<bool>();
      const bool empty = text.empty();
      if (walk.next == walk.empty.size()) walk.empty.push_back(empty);
      if (walk.next++ == index) return std::optional<bool>(empty);
    }
  }

  // Whether the string at `index` is empty, without its text; none when the
  // part holds no such string.
  Result<std::optional<bool>> string_empty(uint64_t index) const {
    std::string ignored;
    return string_at(walk, index, false, ignored);
  }

  // The text of the string at `index`, which the shared walk has not passed;
  // whether it is empty, none when the part holds no such string.
  Result<std::optional<bool>> string_text(uint64_t index, std::string& text) const {
    return string_at(walk, index, true, text);
  }

  // Adds a string's text, named first by the cell at `cell`, to those a read
  // holds; together they may not pass max_part_bytes.
  Status keep_string(SharedStrings& into, uint64_t index, std::string&& text, std::pair<uint32_t, uint32_t> cell,
                     std::size_t& held) const {
    if (!decode::valid_utf8(text)) return fail(not_utf8_text(cell.first, cell.second, shared_strings_part));
    held += text.size();
    if (held > limits.max_part_bytes) return texts_too_large();
    into.emplace(index, std::move(text));
    return {};
  }

  // Reads the texts of strings the shared walk had passed, each named first
  // by the given cell, in one walk of their own from the part's start to the
  // last of them: the shared walk goes on from where it is (a column naming
  // one early text in every row, as a type column does, would otherwise send
  // it back over the whole part for every batch).
  Status fetch_strings(const std::map<uint64_t, std::pair<uint32_t, uint32_t>>& missing, SharedStrings& into,
                       std::size_t& held) const {
    StringWalk fetch;
    for (const auto& [index, cell] : missing) {
      std::string text;
      if (!KV_TRY(string_at(fetch, index, true, text)))
        return fail(fmt::format("单元格 {} 引用的共享文本 {} 不存在", cell_name(cell.first, cell.second), index));
      KV_TRY(keep_string(into, index, std::move(text), cell, held));
    }
    return {};
  }

  // The whole used area of a sheet (Workbook::read_sheet).
  Result<UsedArea> read_sheet(std::size_t index) const;

  const SheetEntry* sheet(std::size_t index) const { return index < sheets.size() ? &sheets[index] : nullptr; }

  Result<XmlStream> open_sheet(const SheetEntry& entry, uint64_t limit, bool whole,
                               std::shared_ptr<uint64_t> since_row = nullptr) const {
    if (entry.part.empty()) return fail(fmt::format("工作表「{}」缺少数据部件", entry.name));
    auto source = KV_TRY(open_part(entry.part, limit, whole, std::move(since_row), 0, true));
    if (!source) return fail(fmt::format("工作表「{}」缺少数据部件 {}", entry.name, entry.part));
    return XmlStream(entry.part, std::move(*source));
  }
};

namespace {

// Reads a sheet's <sheetData> one <row> at a time and hands every cell, in the
// order of the file, to a sink with its position and displayed text (the empty
// text for a cell without a value, which clears any earlier one at its place).
// Only the texts of columns [keep_from, keep_to) are kept whole; the others are
// cut short, enough to tell whether they hold a value.
class SheetScanner {
 public:
  using Sink = std::function<Status(uint32_t row, uint32_t col, CellText&& text, bool empty)>;
  // Whether the shared string at an index, named by the cell at (row, col), is
  // empty; none when there is no such string. `wanted`: the cell is in a kept
  // column, so its text will be asked for.
  using Strings = std::function<Result<std::optional<bool>>(uint64_t index, bool wanted, uint32_t row, uint32_t col)>;

  // `strings` is asked about every shared string a cell names; with
  // `whole`, the part is read to its end and `max_elements` bounds it.
  // `since_row`, when given, is set to 0 at the end of every row.
  SheetScanner(XmlStream xml, Strings strings, uint32_t keep_from, uint32_t keep_to, bool whole,
               std::size_t max_elements, std::shared_ptr<uint64_t> since_row = nullptr)
      : xml_(std::move(xml)),
        strings_(std::move(strings)),
        keep_from_(keep_from),
        keep_to_(keep_to),
        whole_(whole),
        max_elements_(max_elements),
        since_row_(std::move(since_row)) {}

  // Reads through the next <row>; false at the end of the sheet data (with
  // `whole`, at the end of the part, so that all of it is checked).
  Result<bool> next_row(const Sink& sink) {
    for (;;) {
      const auto event = KV_TRY(xml_.next());
      if (event == XmlStream::Event::done) return false;
      DirectText* const direct = text_of(path_.empty() ? Element::other : path_.back());
      if (event == XmlStream::Event::start) {
        KV_TRY(within_elements());
        if (direct) direct->add(event, xml_);
        KV_TRY(start());
      } else if (event == XmlStream::Event::end) {
        const Element element = path_.back();
        path_.pop_back();
        if (direct) direct->add(event, xml_);
        switch (element) {
          case Element::t:
            is_text_ += t_->out();
            t_.reset();
            break;
          case Element::v:
            v_text_ = std::move(v_->out());
            v_.reset();
            break;
          case Element::c: KV_TRY(end_cell(sink)); break;
          case Element::row:
            if (since_row_) *since_row_ = 0;
            return true;
          case Element::sheet_data:
            if (!whole_) return false;
            break;
          default: break;
        }
      } else if (direct) {
        direct->add(event, xml_);
      }
    }
  }

  Status within_elements() const {
    if (whole_ && xml_.elements() > max_elements_)
      return fail(fmt::format("部件 {} 的 XML 元素超过 {} 个，超出可读取的范围", xml_.part(), max_elements_));
    return {};
  }

  // The row number of the last <row> read (0-based).
  uint32_t row() const { return static_cast<uint32_t>(row_); }
  // Whether the last <row> held any <c>.
  bool row_had_cells() const { return row_cells_ > 0; }

 private:
  // The elements that carry cells, each known by its name inside the one
  // before it (the root, sheetData, row, c, then v, or is with its t, r and
  // r's t); anything else, a phonetic run (rPh) for one, is passed over with
  // all it holds. Only the first sheetData and a cell's first v and first is
  // are read.
  enum class Element { root, sheet_data, row, c, v, is, r, t, other };

  Element element_named(std::string_view name) const {
    if (path_.empty()) return Element::root;
    switch (path_.back()) {
      case Element::root: return name == "sheetData" && !sheet_data_seen_ ? Element::sheet_data : Element::other;
      case Element::sheet_data: return name == "row" ? Element::row : Element::other;
      case Element::row: return name == "c" ? Element::c : Element::other;
      case Element::c:
        if (name == "v" && !v_seen_) return Element::v;
        if (name == "is" && !is_seen_) return Element::is;
        return Element::other;
      case Element::is:
        if (name == "r") return Element::r;
        return name == "t" ? Element::t : Element::other;
      case Element::r: return name == "t" ? Element::t : Element::other;
      default: return Element::other;
    }
  }

  // The text being read when `element` is the innermost one open.
  DirectText* text_of(Element element) {
    if (element == Element::v) return &*v_;
    if (element == Element::t) return &*t_;
    return nullptr;
  }

  Status start() {
    const Element element = element_named(xml_.local_name());
    path_.push_back(element);
    switch (element) {
      case Element::sheet_data: sheet_data_seen_ = true; break;
      case Element::row: {
        row_cells_ = 0;
        col_ = -1;
        if (const auto r = xml_.attribute("r"); r) {
          const uint64_t n = attribute_number(*r);
          if (n == 0 || n > kMaxRows) return fail(fmt::format("行号 {} 无效", *r));
          row_ = static_cast<int64_t>(n - 1);
        } else {
          // A row without a number follows the one before; past the last row
          // of a sheet it is as invalid as a number that says so.
          if (row_ + 1 >= static_cast<int64_t>(kMaxRows)) return fail(fmt::format("行号 {} 无效", row_ + 2));
          ++row_;
        }
        break;
      }
      case Element::c: {
        ++row_cells_;
        cell_row_ = static_cast<uint32_t>(row_);
        const auto r = xml_.attribute("r");
        cell_ref_ = r ? std::string(*r) : std::string();
        if (r) {
          const auto ref = parse_cell_ref(*r);
          if (!ref) return fail(fmt::format("单元格位置 {} 无效", *r));
          cell_row_ = ref->first;
          col_ = ref->second;
        } else {
          ++col_;
          if (row_ < 0 || col_ >= kMaxCols) return fail("单元格位置无效");
        }
        type_ = std::string(xml_.attribute("t").value_or(""));
        v_seen_ = is_seen_ = false;
        v_text_.clear();
        is_text_.clear();
        // Nearly every value is one plain <v>: read whole, as its events would give it.
        if (const auto plain = xml_.simple_element("v")) {
          v_seen_ = true;
          v_text_.assign(plain->substr(0, cap()));
          KV_TRY(within_elements());
        }
        break;
      }
      case Element::v:
        v_seen_ = true;
        v_.emplace(cap());
        break;
      case Element::is: is_seen_ = true; break;
      case Element::t: t_.emplace(cap()); break;
      default: break;
    }
    return {};
  }

  // Texts of columns outside the kept ones need no more than this.
  std::size_t cap() const {
    const bool kept = col_ >= 0 && static_cast<uint32_t>(col_) >= keep_from_ && static_cast<uint32_t>(col_) < keep_to_;
    return kept ? SIZE_MAX : 64;
  }

  Status end_cell(const Sink& sink) {
    CellText text;
    bool empty = true;
    if (type_ == "inlineStr") {
      if (is_seen_) text.own = unescape_ooxml(is_text_);
      empty = text.own.empty();
    } else if (v_seen_) {
      const std::string& raw = v_text_;
      if (type_ == "s") {
        // White space around the index is read as around a number.
        const std::string_view digits = trimmed(raw);
        uint64_t i = 0;
        std::optional<bool> string_empty;
        if (plain_decimal(digits, i) && i <= INT64_MAX)
          string_empty = KV_TRY(strings_(i, cap() == SIZE_MAX, cell_row_, static_cast<uint32_t>(col_)));
        if (!string_empty) return fail(fmt::format("单元格 {} 引用的共享文本 {} 不存在", cell_ref_, raw));
        text.shared = static_cast<int64_t>(i);
        empty = *string_empty;
      } else {
        if (type_ == "b")
          text.own = raw == "1" ? "true" : raw == "0" ? "false" : raw;
        else if (type_ == "str")
          text.own = unescape_ooxml(raw);
        else if (type_ == "e" || type_ == "d")
          text.own = raw;
        else
          text.own = number_text(raw);
        empty = text.own.empty();
      }
    }
    if (cap() == SIZE_MAX && !decode::valid_utf8(text.own))
      return fail(not_utf8_text(cell_row_, static_cast<uint32_t>(col_), xml_.part()));
    return sink(cell_row_, static_cast<uint32_t>(col_), std::move(text), empty);
  }

  XmlStream xml_;
  Strings strings_;
  uint32_t keep_from_;
  uint32_t keep_to_;
  bool whole_;
  std::size_t max_elements_;
  std::shared_ptr<uint64_t> since_row_;
  std::vector<Element> path_;  // the open elements
  bool sheet_data_seen_ = false;
  bool v_seen_ = false;
  bool is_seen_ = false;
  int64_t row_ = -1;
  int64_t col_ = -1;
  std::size_t row_cells_ = 0;
  uint32_t cell_row_ = 0;
  std::string cell_ref_;
  std::string type_;
  std::optional<DirectText> v_;
  std::optional<DirectText> t_;
  std::string v_text_;
  std::string is_text_;
};

}  // namespace

Workbook::Workbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Result<Workbook> Workbook::open(const std::filesystem::path& path, ReadLimits limits, const CancelToken* cancel) {
  std::error_code ec;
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
  auto impl = std::make_unique<Impl>();
  impl->zip.reset(raw);
  impl->limits = limits;
  impl->cancel = cancel;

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
    } else {
      // Without its relationship the sheet's kind is unknown: reading it fails
      // with a text rather than passing for an empty chart sheet.
      entry.worksheet = true;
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

namespace {

const std::string& empty_text() {
  static const std::string& empty = *new const std::string();
  return empty;
}

const std::string& resolve(const CellText& text, const SharedStrings* strings) {
  if (text.shared < 0) return text.own;
  if (!strings) return empty_text();
  const auto it = strings->find(static_cast<uint64_t>(text.shared));
  return it == strings->end() ? empty_text() : it->second;
}

}  // namespace

const std::string& UsedArea::text(std::size_t row, std::size_t col) const {
  if (row >= rows_ || col >= cols_) return empty_text();
  const auto it = cells_.find({static_cast<uint32_t>(row), static_cast<uint32_t>(col)});
  return it == cells_.end() ? empty_text() : resolve(it->second, strings_.get());
}

Result<UsedArea> Workbook::read_sheet(std::size_t index) const { return impl_->read_sheet(index); }

Result<UsedArea> Workbook::Impl::read_sheet(std::size_t index) const {
  const SheetEntry* entry = sheet(index);
  if (!entry) return fail(fmt::format("工作表 {} 不存在", index + 1));
  UsedArea area;
  if (!entry->worksheet) return area;  // chart and dialog sheets hold no cells
  auto xml = KV_TRY(open_sheet(*entry, limits.max_part_bytes, true));

  std::map<std::pair<uint32_t, uint32_t>, CellText> cells;
  const std::size_t max_cells = limits.max_cells;
  const SheetScanner::Sink sink = [&](uint32_t row, uint32_t col, CellText&& text, bool empty) -> Status {
    // A cell that only carries a format holds no value and widens nothing.
    if (empty) {
      cells.erase({row, col});
      return {};
    }
    cells[{row, col}] = std::move(text);
    if (cells.size() > max_cells)
      return fail(fmt::format("工作表中有值的单元格超过 {} 个，超出导入能处理的范围，请拆分后再导入", max_cells));
    return {};
  };
  // Every cell is wanted: the texts of the strings they name are kept as the
  // walk over the strings reaches them, those it had passed are read after.
  auto strings = std::make_shared<SharedStrings>();
  std::map<uint64_t, std::pair<uint32_t, uint32_t>> passed;
  std::size_t held = 0;
  const SheetScanner::Strings lookup = [&](uint64_t i, bool, uint32_t row,
                                           uint32_t col) -> Result<std::optional<bool>> {
    if (const auto it = strings->find(i); it != strings->end()) return std::optional<bool>(it->second.empty());
    if (i < walk.next) {
      passed.emplace(i, std::pair{row, col});
      return string_empty(i);
    }
    std::string text;
    const auto empty = KV_TRY(string_text(i, text));
    if (empty) KV_TRY(keep_string(*strings, i, std::move(text), {row, col}, held));
    return empty;
  };
  SheetScanner scanner(std::move(xml), lookup, 0, kMaxCols, true, limits.max_xml_nodes);
  while (KV_TRY(scanner.next_row(sink))) {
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
  std::map<uint64_t, std::pair<uint32_t, uint32_t>> missing;  // index -> the first cell naming it
  for (const auto& [pos, text] : cells)
    if (text.shared >= 0 && !strings->contains(static_cast<uint64_t>(text.shared)))
      missing.emplace(static_cast<uint64_t>(text.shared), passed.at(static_cast<uint64_t>(text.shared)));
  KV_TRY(fetch_strings(missing, *strings, held));
  area.strings_ = std::move(strings);
  for (auto& [pos, text] : cells) area.cells_.emplace(std::pair{pos.first - top, pos.second - left}, std::move(text));
  return area;
}

struct AreaRows::Impl {
  const Workbook::Impl* book = nullptr;
  std::size_t index = 0;
  std::size_t columns = 0;
  bool first_needed = false;
  bool restarted = false;

  // Streamed: the rows of the sheet as the file stores them, read ahead a few
  // at a time; the shared strings they name are read as they name them.
  std::optional<SheetScanner> scanner;
  uint32_t top = 0;
  uint32_t left = 0;
  int64_t last_row = -1;  // the last <row> that held cells
  struct Row {
    uint32_t row = 0;
    std::map<uint32_t, CellText> cells;  // the row's cells in the wanted columns holding a value, by column
  };
  std::deque<Row> ahead;                   // the row given by the last next() first
  bool given = false;                      // whether ahead.front() was given
  std::shared_ptr<SharedStrings> strings;  // those the rows ahead name
  std::size_t read_ahead = 1;
  std::size_t batches = 0;
  // While a batch is read: the strings the batch before it held, and those the
  // walk over the strings had passed before a row of this batch named them
  // (by the first cell naming them).
  SharedStrings previous;
  std::map<uint64_t, std::pair<uint32_t, uint32_t>> passed;
  std::size_t strings_held = 0;
  // With first_needed, the strings that cells of the row being read name
  // outside its first column, by column: looked up only once the row turns
  // out to hold a value in its first column.
  std::vector<std::pair<uint32_t, uint64_t>> deferred;

  // What a cell of the batch being read tells of the string it names; the
  // texts of the kept columns are gathered in `strings`.
  Result<std::optional<bool>> lookup(uint64_t i, bool wanted, uint32_t row, uint32_t col) {
    if (first_needed && col != left) {
      // Whether the row is given depends on its first column alone.
      if (wanted) deferred.emplace_back(col, i);
      return std::optional<bool>(false);
    }
    if (!wanted) return book->string_empty(i);
    return lookup_kept(i, row, col);
  }

  // The same for a cell of a kept column.
  Result<std::optional<bool>> lookup_kept(uint64_t i, uint32_t row, uint32_t col) {
    if (const auto it = strings->find(i); it != strings->end()) return std::optional<bool>(it->second.empty());
    // Strings the last batch read and this one names again are kept as they
    // are (cells naming one string share one text, wherever they lie).
    if (auto node = previous.extract(i)) {
      const bool empty = node.mapped().empty();
      strings_held += node.mapped().size();
      if (strings_held > book->limits.max_part_bytes) return book->texts_too_large();
      strings->insert(std::move(node));
      return std::optional<bool>(empty);
    }
    if (i < book->walk.next) {
      passed.emplace(i, std::pair{row, col});
      return book->string_empty(i);
    }
    std::string text;
    const auto empty = KV_TRY(book->string_text(i, text));
    if (empty) KV_TRY(book->keep_string(*strings, i, std::move(text), {row, col}, strings_held));
    return empty;
  }

  // Read whole: the used area, for a sheet stored out of order.
  std::optional<UsedArea> area;
  std::size_t area_row = 0;
  bool area_started = false;

  Status read_whole() {
    scanner.reset();
    ahead.clear();
    strings.reset();
    area = KV_TRY(book->read_sheet(index));
    area_started = false;
    return {};
  }

  bool next_area_row() {
    const auto& map = area->cells_;
    for (;;) {
      const auto it = map.lower_bound({area_started ? static_cast<uint32_t>(area_row + 1) : 0u, 0u});
      if (it == map.end()) return false;
      area_row = it->first.first;
      area_started = true;
      if (!first_needed || !area->text(area_row, 0).empty()) return true;
    }
  }

  // With first_needed: a row without a value in its first column is passed
  // over (its cells are dropped); in one that has one, the strings its other
  // kept cells name are looked up now.
  Status resolve_deferred(std::map<uint32_t, CellText>& cells) {
    const auto first = cells.find(left);
    if (first == cells.end()) {
      cells.clear();
      return {};
    }
    for (const auto& [col, i] : deferred) {
      const auto cell = cells.find(col);
      if (cell == cells.end() || cell->second.shared != static_cast<int64_t>(i)) continue;  // replaced since
      const auto empty = KV_TRY(lookup_kept(i, scanner->row(), col));
      if (!empty) return fail(fmt::format("单元格 {} 引用的共享文本 {} 不存在", cell_name(scanner->row(), col), i));
      if (*empty) cells.erase(cell);
    }
    return {};
  }

  // Reads the next rows holding a value, as many as the reader asked to look
  // at (more after batches that did not suffice, so that a sheet of rows that
  // give little is not read a few rows at a time), with the shared strings
  // they name. False when a row out of order sent the walk to the whole area.
  Result<bool> read_batch() {
    // The first batches hold just what was asked for: a reader that stops at
    // its last wanted row has read nothing after it.
    const std::size_t rows_wanted =
        std::min<std::size_t>(read_ahead << std::min<std::size_t>(batches > 2 ? batches - 2 : 0, 16), 65536);
    ++batches;
    previous = strings ? std::move(*strings) : SharedStrings();
    strings = std::make_shared<SharedStrings>();
    strings_held = 0;
    passed.clear();
    std::size_t held = 0;  // the texts of the rows' own cells
    const std::size_t limit = book->limits.max_part_bytes;
    const uint32_t right = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{left} + columns, kMaxCols));
    bool stray = false;
    std::map<uint32_t, CellText> cells;
    const SheetScanner::Sink sink = [&](uint32_t row, uint32_t col, CellText&& text, bool empty) -> Status {
      if (row != scanner->row()) {
        stray = true;
      } else if (empty) {
        cells.erase(col);
      } else {
        cells[col] = std::move(text);
      }
      return {};
    };
    while (ahead.size() < rows_wanted && held + strings_held <= limit) {
      // Past the rows asked for, a batch grows only while its texts take at
      // most half the bound: read-ahead alone never makes a read fail.
      if (ahead.size() >= read_ahead && (held + strings_held) * 2 > limit) break;
      stray = false;
      cells.clear();
      deferred.clear();
      if (!KV_TRY(scanner->next_row(sink))) break;
      if (!scanner->row_had_cells()) continue;
      if (first_needed) KV_TRY(resolve_deferred(cells));
      // A cell placed in another row, or a row that does not follow the last
      // one, would change rows already given: the sheet is read whole instead.
      // Rows above the area's top (formatted cells without a value, as office
      // programs leave them above a header) are passed over.
      if (stray || static_cast<int64_t>(scanner->row()) <= last_row) {
        KV_TRY(read_whole());
        return false;
      }
      last_row = scanner->row();
      if (cells.empty()) continue;
      if (scanner->row() < top) {
        KV_TRY(read_whole());
        return false;
      }
      Row row{scanner->row(), {}};
      for (auto& [col, text] : cells) {
        if (col < left || col >= right) continue;
        if (text.shared < 0) held += text.own.size();
        row.cells.emplace(col, std::move(text));
      }
      ahead.push_back(std::move(row));
    }
    // After the last row, the texts of the rows given before stay as they were.
    if (ahead.empty() && strings->empty()) std::swap(*strings, previous);
    previous.clear();
    // The strings the walk had passed when a row named them: one walk from
    // the part's start (only the first batch, when the strings follow the
    // rows that name them, as spreadsheet programs store them).
    std::erase_if(passed, [&](const auto& entry) { return strings->contains(entry.first); });
    KV_TRY(book->fetch_strings(passed, *strings, strings_held));
    passed.clear();
    return true;
  }
};

AreaRows::AreaRows(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AreaRows::AreaRows(AreaRows&&) noexcept = default;
AreaRows& AreaRows::operator=(AreaRows&&) noexcept = default;
AreaRows::~AreaRows() = default;

void AreaRows::read_ahead(std::size_t rows) { impl_->read_ahead = std::max<std::size_t>(rows, 1); }

Result<bool> AreaRows::next() {
  Impl& s = *impl_;
  s.restarted = false;
  if (s.area) return s.next_area_row();
  if (s.given) s.ahead.pop_front();
  s.given = false;
  if (s.ahead.empty()) {
    if (!KV_TRY(s.read_batch())) {
      s.restarted = true;
      return s.next_area_row();
    }
    if (s.ahead.empty()) return false;
  }
  s.given = true;
  return true;
}

std::size_t AreaRows::row() const {
  const Impl& s = *impl_;
  if (s.area) return s.area_row;
  return s.given ? s.ahead.front().row - s.top : 0;
}

const std::string& AreaRows::text(std::size_t col) const {
  const Impl& s = *impl_;
  if (col >= s.columns) return empty_text();
  if (s.area) return s.area->text(s.area_row, col);
  if (!s.given) return empty_text();
  const auto& cells = s.ahead.front().cells;
  const auto it = cells.find(static_cast<uint32_t>(s.left + col));
  return it == cells.end() ? empty_text() : resolve(it->second, s.strings.get());
}

int64_t AreaRows::shared_index(std::size_t col) const {
  const Impl& s = *impl_;
  if (col >= s.columns) return -1;
  if (s.area) {
    const auto it = s.area->cells_.find({static_cast<uint32_t>(s.area_row), static_cast<uint32_t>(col)});
    return it == s.area->cells_.end() ? -1 : it->second.shared;
  }
  if (!s.given) return -1;
  const auto& cells = s.ahead.front().cells;
  const auto it = cells.find(static_cast<uint32_t>(s.left + col));
  return it == cells.end() ? -1 : it->second.shared;
}

bool AreaRows::restarted() const { return impl_->restarted; }

Result<AreaRows> Workbook::area_rows(std::size_t index, std::size_t columns, bool first_needed) const {
  const SheetEntry* entry = impl_->sheet(index);
  if (!entry) return fail(fmt::format("工作表 {} 不存在", index + 1));
  auto impl = std::make_unique<AreaRows::Impl>();
  impl->book = impl_.get();
  impl->index = index;
  impl->columns = columns;
  impl->first_needed = first_needed;
  if (!entry->worksheet) {
    impl->area.emplace();  // chart and dialog sheets hold no cells
    return AreaRows(std::move(impl));
  }

  // The area's top row is the first row holding a value; its left column may
  // lie anywhere below, so the sheet is scanned for it, keeping no cells,
  // until a value turns up in the first column (nothing lies left of it).
  std::optional<uint32_t> top, left;
  bool ordered = true;
  {
    auto since_row = std::make_shared<uint64_t>(0);
    auto xml = KV_TRY(impl_->open_sheet(*entry, impl_->limits.max_scan_bytes, false, since_row));
    const SheetScanner::Strings emptiness = [book = impl_.get()](uint64_t i, bool, uint32_t, uint32_t) {
      return book->string_empty(i);
    };
    SheetScanner scan(std::move(xml), emptiness, 0, 0, false, 0, since_row);
    std::map<uint32_t, bool> row;  // column -> holds a value
    bool stray = false;
    int64_t last_row = -1;
    const SheetScanner::Sink sink = [&](uint32_t r, uint32_t col, CellText&&, bool empty) -> Status {
      if (r != scan.row())
        stray = true;
      else if (empty)
        row.erase(col);
      else
        row[col] = true;
      return {};
    };
    while (!(left && *left == 0)) {
      row.clear();
      if (!KV_TRY(scan.next_row(sink))) break;
      if (!scan.row_had_cells()) continue;
      if (stray || static_cast<int64_t>(scan.row()) <= last_row) {
        ordered = false;
        break;
      }
      last_row = scan.row();
      if (row.empty()) continue;
      if (!top) top = scan.row();
      left = std::min(left.value_or(UINT32_MAX), row.begin()->first);
    }
  }
  if (!ordered) {
    KV_TRY(impl->read_whole());
    return AreaRows(std::move(impl));
  }
  if (!top) {
    impl->area.emplace();
    return AreaRows(std::move(impl));
  }
  impl->top = *top;
  impl->left = *left;
  auto since_row = std::make_shared<uint64_t>(0);
  auto xml = KV_TRY(impl_->open_sheet(*entry, impl_->limits.max_scan_bytes, false, since_row));
  const auto keep_to = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{*left} + columns, kMaxCols));
  const SheetScanner::Strings lookup = [rows = impl.get()](uint64_t i, bool wanted, uint32_t row, uint32_t col) {
    return rows->lookup(i, wanted, row, col);
  };
  impl->scanner.emplace(std::move(xml), lookup, *left, keep_to, false, 0, since_row);
  return AreaRows(std::move(impl));
}

}  // namespace kelvarine::xlsx
