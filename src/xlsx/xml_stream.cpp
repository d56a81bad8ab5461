#include "xlsx/xml_stream.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "support/text.h"

namespace kelvarine::xlsx {

namespace {

constexpr std::size_t kChunk = 64 * 1024;
// Bounds of what is held at once: one tag (with all its attributes) and the
// nesting. Workbook parts stay far below both.
constexpr std::size_t kMaxTagBytes = 16u << 20;
constexpr std::size_t kMaxDepth = 4096;
// The longest entity worth waiting for at the end of a chunk ("&#x0010FFFF;").
constexpr std::size_t kMaxEntity = 32;

// What each byte is to the reader, as bits: a table, since a sheet of a
// million rows passes every byte of its markup through these tests.
enum : uint8_t {
  kSpace = 1,
  kNameStart = 2,
  kNameChar = 4,
  kTextSpecial = 8,        // what decoding changes in character data
  kAttributeSpecial = 16,  // and in an attribute value
};
struct ByteClasses {
  uint8_t of[256] = {};
  constexpr ByteClasses() {
    for (int c = 0; c < 256; ++c) {
      const bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
      if (start) of[c] |= kNameStart | kNameChar;
      if ((c >= '0' && c <= '9') || c == '-' || c == '.') of[c] |= kNameChar;
    }
    for (const unsigned char c : std::string_view(" \t\n\r")) of[c] |= kSpace | kAttributeSpecial;
    of[static_cast<unsigned char>(' ')] &= ~kAttributeSpecial;
    for (const unsigned char c : std::string_view("&\r")) of[c] |= kTextSpecial | kAttributeSpecial;
  }
};
constexpr ByteClasses kClasses;

bool has(char c, uint8_t classes) { return (kClasses.of[static_cast<unsigned char>(c)] & classes) != 0; }
bool is_space(char c) { return has(c, kSpace); }

// One entity between '&' and ';' (both excluded); false when it is none the
// reader knows, which then stays as written.
bool decode_entity(std::string_view entity, std::string& out) {
  if (entity == "lt") return out += '<', true;
  if (entity == "gt") return out += '>', true;
  if (entity == "amp") return out += '&', true;
  if (entity == "quot") return out += '"', true;
  if (entity == "apos") return out += '\'', true;
  if (entity.size() < 2 || entity[0] != '#') return false;
  const bool hex = entity[1] == 'x';
  const std::string_view digits = entity.substr(hex ? 2 : 1);
  if (digits.empty()) return false;
  uint32_t cp = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  text::append_utf8(out, cp);
  return true;
}

// Character data or an attribute value as the document reader gives it:
// entities decoded and "\r\n" or "\r" made "\n" (in attribute values, every
// line end and tab is a space).
void decode(std::string_view in, std::string& out, bool attribute) {
  const uint8_t special = attribute ? kAttributeSpecial : kTextSpecial;
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Plain stretches are copied whole.
    std::size_t next = i;
    while (next < in.size() && !has(in[next], special)) ++next;
    out.append(in.substr(i, next - i));
    if (next == in.size()) break;
    i = next;
    const char c = in[i];
    if (c == '&') {
      const std::size_t semi = in.find(';', i + 1);
      if (semi != std::string_view::npos && semi - i <= kMaxEntity &&
          decode_entity(in.substr(i + 1, semi - i - 1), out)) {
        i = semi;
        continue;
      }
      out += '&';
    } else if (c == '\r') {
      out += attribute ? ' ' : '\n';
      if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
    } else if (attribute && (c == '\n' || c == '\t')) {
      out += ' ';
    } else {
      out += c;
    }
  }
}

}  // namespace

XmlStream::XmlStream(std::string part, Source source) : part_(std::move(part)), source_(std::move(source)) {}

std::unexpected<std::string> XmlStream::malformed(std::string_view what) const {
  return fail(fmt::format("部件 {} 不是有效的 XML：{}（位置 {}）", part_, what, offset()));
}

Result<bool> XmlStream::fill() {
  if (eof_) return false;
  if (pos_ > 0 && pos_ >= buf_.size() / 2) {
    buf_.erase(0, pos_);
    consumed_ += pos_;
    pos_ = 0;
  }
  // The source writes straight into the buffer's spare room, which is not
  // cleared first (with reads of a few bytes, clearing 64 KiB each time would
  // cost more than the reading).
  const std::size_t old = buf_.size();
  Result<std::size_t> got = 0;
  buf_.resize_and_overwrite(old + kChunk, [&](char* data, std::size_t) {
    got = source_(data + old, kChunk);
    return old + (got ? std::min(*got, kChunk) : 0);
  });
  if (!got) return fail(std::move(got).error());
  if (*got == 0) eof_ = true;
  return *got != 0;
}

Result<bool> XmlStream::ensure(std::size_t bytes) {
  while (buf_.size() - pos_ < bytes)
    if (!KV_TRY(fill())) return false;
  return true;
}

Status XmlStream::skip_until(std::string_view terminator) {
  for (;;) {
    const std::size_t found = buf_.find(terminator, pos_);
    if (found != std::string::npos) {
      pos_ = found + terminator.size();
      return {};
    }
    // Only the bytes that may begin the terminator are kept.
    pos_ = std::max(pos_, buf_.size() - std::min(buf_.size(), terminator.size() - 1));
    if (!KV_TRY(fill())) return malformed("注释或处理指令没有结束");
  }
}

Status XmlStream::skip_doctype() {
  int brackets = 0;
  for (;;) {
    for (; pos_ < buf_.size(); ++pos_) {
      const char c = buf_[pos_];
      if (c == '[') {
        ++brackets;
      } else if (c == ']') {
        --brackets;
      } else if (c == '>' && brackets <= 0) {
        ++pos_;
        return {};
      }
    }
    if (!KV_TRY(fill())) return malformed("DOCTYPE 没有结束");
  }
}

Result<XmlStream::Event> XmlStream::next() {
  if (pending_end_) {
    pending_end_ = false;
    return close_element();
  }
  if (in_cdata_) return cdata_piece();
  for (;;) {
    if (pos_ >= buf_.size()) {
      if (KV_TRY(fill())) continue;
      if (!open_ends_.empty()) return malformed(fmt::format("元素 {} 没有结束", open_name()));
      if (!root_seen_) return malformed("没有根元素");
      return Event::done;
    }
    if (buf_[pos_] != '<') {
      if (!open_ends_.empty()) return text_piece();
      // Character data outside the root element is not part of the document.
      const std::size_t lt = buf_.find('<', pos_);
      pos_ = lt == std::string::npos ? buf_.size() : lt;
      continue;
    }
    // Tags, nearly all there is, are told apart by their second byte alone.
    if (buf_.size() - pos_ < 2) KV_TRY(ensure(2));
    switch (pos_ + 1 < buf_.size() ? buf_[pos_ + 1] : '\0') {
      case '/': return end_tag();
      case '?':
        pos_ += 2;
        KV_TRY(skip_until("?>"));
        return Event::skipped;
      case '!': {
        KV_TRY(ensure(9));
        const std::string_view rest = std::string_view(buf_).substr(pos_);
        if (rest.starts_with("<!--")) {
          pos_ += 4;
          KV_TRY(skip_until("-->"));
          return Event::skipped;
        }
        if (rest.starts_with("<![CDATA[")) {
          if (open_ends_.empty()) return malformed("CDATA 段在根元素之外");
          pos_ += 9;
          in_cdata_ = true;
          return cdata_piece();
        }
        if (rest.starts_with("<!DOCTYPE")) {
          pos_ += 9;
          KV_TRY(skip_doctype());
          return Event::skipped;
        }
        break;
      }
      default: break;
    }
    return start_tag();
  }
}

Result<XmlStream::Event> XmlStream::start_tag() {
  // Nearly always the whole tag is in the buffer and one reading of it does.
  const std::size_t tag_end = KV_TRY(parse_start_tag(buf_.size()));
  if (tag_end != 0) return open_element(tag_end);
  // Otherwise its end is looked for first, each byte once however many reads
  // it spans (a '>' inside a quoted value does not end it), and the tag is read
  // when it is whole: reading it again from its '<' after every read would
  // take time growing with the square of its length.
  std::size_t scanned = 1;  // relative to pos_, which a refill may move
  char quote = 0;
  for (;;) {
    const char* const data = buf_.data();
    const std::size_t size = buf_.size();
    std::size_t i = pos_ + scanned;
    while (i < size) {
      if (quote) {
        const void* close = std::memchr(data + i, quote, size - i);
        if (!close) {
          i = size;
          break;
        }
        i = static_cast<std::size_t>(static_cast<const char*>(close) - data) + 1;
        quote = 0;
        continue;
      }
      const char c = data[i];
      if (c == '>') break;
      if (c == '"' || c == '\'') quote = c;
      ++i;
    }
    scanned = i - pos_;
    if (i < size) break;
    // A tag found wrong before its end says so, as when it is read whole.
    if (scanned > kMaxTagBytes) {
      KV_TRY(parse_start_tag(size));
      return malformed("标签过长");
    }
    if (!KV_TRY(fill())) {
      KV_TRY(parse_start_tag(buf_.size()));
      return malformed("文件在标签中间结束");
    }
  }
  const std::size_t whole = KV_TRY(parse_start_tag(pos_ + scanned + 1));
  if (whole == 0) return malformed("元素名称无效");  // unreachable: the tag is whole
  return open_element(whole);
}

Result<std::size_t> XmlStream::parse_start_tag(std::size_t limit) {
  const char* const begin = buf_.data() + pos_;
  const char* const end = buf_.data() + limit;
  const char* p = begin + 1;
  const auto bad_attribute = [&] { return malformed(fmt::format("元素 {} 的属性无效", name_)); };
  if (p == end) return 0;
  if (!has(*p, kNameStart)) return malformed("元素名称无效");
  while (p < end && has(*p, kNameChar)) ++p;
  if (p == end) return 0;
  name_ = std::string_view(begin + 1, static_cast<std::size_t>(p - begin - 1));
  attributes_.clear();
  if (!decoded_values_.empty()) decoded_values_.clear();
  self_closing_ = false;
  for (;;) {
    const char* const before = p;
    while (p < end && has(*p, kSpace)) ++p;
    if (p == end) return 0;
    if (*p == '>') break;
    if (*p == '/') {
      if (p + 1 == end) return 0;
      if (p[1] != '>') return bad_attribute();
      ++p;
      self_closing_ = true;
      break;
    }
    if (p == before || !has(*p, kNameStart)) return bad_attribute();
    const char* const attr_name = p;
    while (p < end && has(*p, kNameChar)) ++p;
    const std::string_view name(attr_name, static_cast<std::size_t>(p - attr_name));
    while (p < end && has(*p, kSpace)) ++p;
    if (p == end) return 0;
    if (*p != '=') return bad_attribute();
    ++p;
    while (p < end && has(*p, kSpace)) ++p;
    if (p == end) return 0;
    if (*p != '"' && *p != '\'') return bad_attribute();
    // Values are short: a loop finds their end, and whether any byte needs decoding.
    const char quote = *p++;
    const char* close = p;
    bool special = false;
    while (close < end && *close != quote) special |= has(*close++, kAttributeSpecial);
    if (close == end) return 0;
    std::string_view value(p, static_cast<std::size_t>(close - p));
    if (special) {
      std::string& storage = decoded_values_.emplace_back();
      decode(value, storage, true);
      value = storage;
    }
    attributes_.emplace_back(name, value);
    p = close + 1;
  }
  return static_cast<std::size_t>(p + 1 - buf_.data());
}

Result<XmlStream::Event> XmlStream::open_element(std::size_t tag_end) {
  if (open_ends_.size() >= kMaxDepth) return malformed("元素嵌套过深");
  pos_ = tag_end;
  // The names of elements closed since the last start go only now: an end
  // event's name is a view of them.
  open_names_.resize(open_ends_.empty() ? 0 : open_ends_.back());
  open_names_.append(name_);
  open_ends_.push_back(open_names_.size());
  ++elements_;
  root_seen_ = true;
  pending_end_ = self_closing_;
  return Event::start;
}

Result<XmlStream::Event> XmlStream::end_tag() {
  // Nearly always the end tag is the open element's name and '>', in the buffer.
  const std::string_view open = open_ends_.empty() ? std::string_view() : open_name();
  if (!open.empty() && buf_.size() - pos_ > open.size() + 2 && buf_[pos_ + 2 + open.size()] == '>' &&
      std::memcmp(buf_.data() + pos_ + 2, open.data(), open.size()) == 0) {
    pos_ += open.size() + 3;
    return close_element();
  }
  std::size_t gt;
  std::size_t scanned = 0;  // relative to pos_, which a refill may move
  for (;;) {
    gt = buf_.find('>', pos_ + scanned);
    if (gt != std::string::npos) break;
    scanned = buf_.size() - pos_;
    if (buf_.size() - pos_ > kMaxTagBytes) return malformed("标签过长");
    if (!KV_TRY(fill())) return malformed("文件在标签中间结束");
  }
  std::string_view name = std::string_view(buf_).substr(pos_ + 2, gt - pos_ - 2);
  while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
  if (open_ends_.empty() || open_name() != name) return malformed("开始标签与结束标签不一致");
  pos_ = gt + 1;
  return close_element();
}

XmlStream::Event XmlStream::close_element() {
  // The name stays in open_names_' storage until an element opens again
  // (open_element drops it then).
  name_ = open_name();
  open_ends_.pop_back();
  return Event::end;
}

void XmlStream::set_text(std::string_view raw) {
  text_ = raw;
  if (std::memchr(raw.data(), '&', raw.size()) || std::memchr(raw.data(), '\r', raw.size())) {
    text_storage_.clear();
    decode(raw, text_storage_, false);
    text_ = text_storage_;
  }
}

Result<XmlStream::Event> XmlStream::text_piece() {
  for (;;) {
    const std::size_t lt = buf_.find('<', pos_);
    std::size_t end = lt == std::string::npos ? buf_.size() : lt;
    if (lt == std::string::npos && !eof_) {
      // An entity or a "\r\n" cut by the chunk's end waits for the next chunk.
      const std::size_t tail = std::max(pos_, buf_.size() - std::min(buf_.size(), kMaxEntity));
      std::size_t amp = std::string::npos;
      for (std::size_t i = tail; i < buf_.size(); ++i)
        if (buf_[i] == '&') amp = i;
      if (amp != std::string::npos && buf_.find(';', amp) == std::string::npos)
        end = amp;
      else if (end > pos_ && buf_[end - 1] == '\r')
        --end;
    }
    if (end > pos_) {
      const std::string_view raw = std::string_view(buf_).substr(pos_, end - pos_);
      blank_ = std::all_of(raw.begin(), raw.end(), is_space);
      set_text(raw);
      pos_ = end;
      return Event::text;
    }
    if (!KV_TRY(fill())) {
      if (pos_ < buf_.size()) continue;  // what was held back is all there is
      return malformed(fmt::format("元素 {} 没有结束", open_name()));
    }
  }
}

Result<XmlStream::Event> XmlStream::cdata_piece() {
  for (;;) {
    const std::size_t close = buf_.find("]]>", pos_);
    // Without the section's end in the buffer, all but the bytes that may begin
    // "]]>" or a "\r\n" go out now.
    std::size_t end = close;
    if (close == std::string::npos) {
      end = buf_.size() >= 2 ? buf_.size() - 2 : 0;
      if (end > pos_ && buf_[end - 1] == '\r') --end;
    }
    if (close != std::string::npos || end > pos_) {
      text_storage_.clear();
      for (std::size_t i = pos_; i < end; ++i) {
        if (buf_[i] == '\r') {
          text_storage_ += '\n';
          if (i + 1 < end && buf_[i + 1] == '\n') ++i;
        } else {
          text_storage_ += buf_[i];
        }
      }
      text_ = text_storage_;
      pos_ = close == std::string::npos ? end : close + 3;
      in_cdata_ = close == std::string::npos;
      return Event::cdata;
    }
    if (!KV_TRY(fill())) return malformed("CDATA 段没有结束");
  }
}

std::optional<std::string_view> XmlStream::simple_element(std::string_view name) {
  if (pending_end_ || in_cdata_ || open_ends_.empty() || open_ends_.size() >= kMaxDepth) return std::nullopt;
  const std::string_view rest = std::string_view(buf_).substr(pos_);
  const std::size_t open_size = name.size() + 2;  // "<name>"
  if (rest.size() < open_size || rest[0] != '<' || rest.compare(1, name.size(), name) != 0 ||
      rest[name.size() + 1] != '>')
    return std::nullopt;
  const std::size_t lt = rest.find('<', open_size);
  // "</name>" must follow the text, inside the buffer.
  if (lt == std::string_view::npos || rest.size() < lt + name.size() + 3 || rest[lt + 1] != '/' ||
      rest.compare(lt + 2, name.size(), name) != 0 || rest[lt + 2 + name.size()] != '>')
    return std::nullopt;
  set_text(rest.substr(open_size, lt - open_size));
  pos_ += lt + name.size() + 3;
  ++elements_;
  return text_;
}

std::string_view XmlStream::local_name() const {
  // Names are short: a loop, not a search call, finds the prefix's end.
  for (std::size_t i = 0; i < name_.size(); ++i)
    if (name_[i] == ':') return name_.substr(i + 1);
  return name_;
}

std::string_view XmlStream::open_name() const {
  const std::size_t begin = open_ends_.size() > 1 ? open_ends_[open_ends_.size() - 2] : 0;
  return std::string_view(open_names_).substr(begin, open_ends_.back() - begin);
}

std::optional<std::string_view> XmlStream::attribute(std::string_view name) const {
  for (const auto& [n, v] : attributes_)
    if (n == name) return v;
  return std::nullopt;
}

void DirectText::add(XmlStream::Event event, const XmlStream& xml) {
  using Event = XmlStream::Event;
  if (event == Event::text) {
    if (run_ != Run::content && xml.blank()) {
      // Whether white space counts is known only where its run ends.
      run_ = Run::blank;
      keep(blank_run_, xml.text());
      return;
    }
    if (run_ != Run::content) {
      // A run that is not all white space counts, whatever follows it.
      run_ = Run::content;
      after_content_ = true;
      keep(out_, blank_run_);
      blank_run_.clear();
    }
    keep(out_, xml.text());
    return;
  }
  // Any other event ends the run.
  if (run_ == Run::blank && white_space_counts(after_content_, event == Event::end)) keep(out_, blank_run_);
  run_ = Run::none;
  blank_run_.clear();
  if (event == Event::start || event == Event::cdata) after_content_ = true;
  if (event == Event::cdata) keep(out_, xml.text());
}

void DirectText::keep(std::string& to, std::string_view piece) {
  if (to.size() < cap_) to.append(piece.substr(0, cap_ - to.size()));
}

}  // namespace kelvarine::xlsx
