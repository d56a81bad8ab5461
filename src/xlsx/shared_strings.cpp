#include "xlsx/shared_strings.h"

#include <fmt/format.h>

#include "support/decode.h"
#include "xlsx/cell_text.h"

namespace kelvarine::xlsx {

std::string missing_string_text(std::string_view cell, std::string_view index) {
  return fmt::format("单元格 {} 引用的共享文本 {} 不存在", cell, index);
}

const std::string& empty_text() {
  static const std::string& empty = *new const std::string();
  return empty;
}

const std::string& displayed_text(const CellText& text, const SharedStrings* strings) {
  if (text.shared < 0) return text.own;
  if (!strings) return empty_text();
  const auto it = strings->find(static_cast<uint64_t>(text.shared));
  return it == strings->end() ? empty_text() : it->second;
}

// Texts a read must hold at once that pass max_part_bytes: many long cells
// of a real workbook, not a sign of damage.
std::unexpected<std::string> SharedStringWalk::texts_too_large() const {
  return fail(
      fmt::format("部件 {} 中要同时读取的文字超过 {} MiB，文字过多过长，超出可读取的范围；请删减过长的单元格"
                  "或拆分工作表后再试",
                  package_.shared_strings_part(), package_.limits().max_part_bytes >> 20));
}

// Reads the next <si> of the shared strings (no tree of the part is built):
// its plain text or its rich-text runs joined; phonetic guides (rPh) are
// not part of the displayed text. With `keep` the text is read whole into
// `text`, otherwise only far enough to tell whether it is empty. False at
// the end of the part. The part may be large (a question bank of a million
// rows stores a million texts): only the bytes read are bounded, and what
// is kept.
Result<bool> SharedStringWalk::read_string(Walk& walk, bool keep, std::string& text) const {
  if (!walk.opened) {
    // Texts stored once each compress a few times; far more is a bomb of
    // repeated markup, refused before its walk takes minutes.
    const std::string& part = package_.shared_strings_part();
    const ReadLimits& limits = package_.limits();
    auto source = part.empty() ? std::optional<XmlStream::Source>()
                               : KV_TRY(open_part(package_.archive(), part,
                                                  {.limit = limits.max_scan_bytes,
                                                   .refuse_declared_excess = true,
                                                   .max_ratio = limits.max_strings_ratio,
                                                   .ratio_floor = limits.max_part_bytes,
                                                   .read_ahead = true}));
    walk.opened = true;
    if (!source) {
      walk.ended = true;
      return false;
    }
    walk.xml.emplace(part, std::move(*source));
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
          if (text.size() > package_.limits().max_part_bytes) return texts_too_large();
        }
      } else if (in_si && depth == 3 && name == "r") {
        in_r = true;
      } else if (in_si && name == "t" && (depth == 3 || (in_r && depth == 4))) {
        // Of a text that is not kept, one byte tells whether it is empty (a
        // run of white space counts when it is all the text holds).
        t.emplace(keep ? package_.limits().max_part_bytes + 1 : (text.empty() ? 1 : 0));
        t_depth = depth;
      }
    } else if (event == XmlStream::Event::end) {
      if (t && depth + 1 == t_depth) {
        t->add(event, xml);
        text += t->out();
        t.reset();
        if (text.size() > package_.limits().max_part_bytes) return texts_too_large();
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
Result<std::optional<bool>> SharedStringWalk::string_at(Walk& walk, uint64_t index, bool keep,
                                                        std::string& text) const {
  if (index < walk.next && !keep) return std::optional<bool>(walk.empty[index]);
  if (index < walk.next) walk = Walk{.empty = std::move(walk.empty)};
  if (walk.ended) return std::optional<bool>();
  for (;;) {
    const bool wanted = walk.next == index;
    if (!KV_TRY(read_string(walk, wanted && keep, text))) return std::optional<bool>();
    const bool empty = text.empty();
    if (walk.next == walk.empty.size()) walk.empty.push_back(empty);
    if (walk.next++ == index) return std::optional<bool>(empty);
  }
}

Result<std::optional<bool>> SharedStringWalk::shared_at(uint64_t index, bool keep, std::string& text) {
  auto found = string_at(walk_, index, keep, text);
  if (!found) walk_ = Walk{};
  return found;
}

Result<std::optional<bool>> SharedStringWalk::empty(uint64_t index) {
  std::string ignored;
  return shared_at(index, false, ignored);
}

Result<std::optional<bool>> SharedStringWalk::hold(uint64_t index, CellPlace cell, HeldStrings& held) {
  if (const auto it = held.texts->find(index); it != held.texts->end()) return std::optional<bool>(it->second.empty());
  // Cells naming one string share one text, wherever they lie.
  if (auto node = held.previous.extract(index)) {
    const bool is_empty = node.mapped().empty();
    held.bytes += node.mapped().size();
    if (held.bytes > package_.limits().max_part_bytes) return texts_too_large();
    held.texts->insert(std::move(node));
    return std::optional<bool>(is_empty);
  }
  if (index < walk_.next) {
    held.passed.emplace(index, cell);
    return empty(index);
  }
  std::string text;
  const auto is_empty = KV_TRY(shared_at(index, true, text));
  if (is_empty) KV_TRY(keep(held, index, std::move(text), cell));
  return is_empty;
}

// Adds a string's text, named first by the cell at `cell`, to those a read
// holds; together they may not pass max_part_bytes.
Status SharedStringWalk::keep(HeldStrings& held, uint64_t index, std::string&& text, CellPlace cell) const {
  if (!decode::valid_utf8(text)) return fail(not_utf8_text(cell.first, cell.second, package_.shared_strings_part()));
  held.bytes += text.size();
  if (held.bytes > package_.limits().max_part_bytes) return texts_too_large();
  held.texts->emplace(index, std::move(text));
  return {};
}

Status SharedStringWalk::fetch(const std::map<uint64_t, CellPlace>& wanted, HeldStrings& held) const {
  Walk fetch;
  for (const auto& [index, cell] : wanted) {
    std::string text;
    if (!KV_TRY(string_at(fetch, index, true, text)))
      return fail(missing_string_text(cell_name(cell.first, cell.second), std::to_string(index)));
    KV_TRY(keep(held, index, std::move(text), cell));
  }
  return {};
}

}  // namespace kelvarine::xlsx
