/*
 * Turns the event stream of an XML part into cells. next_row drives the loop: path_ mirrors the
 * open elements, start() pushes what element_named makes of each tag and resets the row or cell
 * state, and the end of a c element has end_cell hand the finished cell to the sink. Text gathers
 * in v_ or t_ and moves to v_text_ or is_text_ when its element closes. Position, type and text
 * are members that describe one cell at a time, so each cell must be delivered before the next one
 * starts.
 */
#include "xlsx/sheet_scanner.h"

#include <fmt/format.h>

#include "support/decode.h"
#include "xlsx/cell_text.h"
#include "xlsx/shared_strings.h"

namespace kelvarine::xlsx {

Result<bool> SheetScanner::next_row(const Sink& sink) {
  for (;;) {
    const auto event = KV_TRY(xml_.next());
    if (event == XmlStream::Event::done) return false;
    // Taken before the event changes path_: for a start tag this is the parent, whose run of text
    // the tag ends; for an end tag it is the closing element itself.
    DirectText* const direct = text_of(path_.empty() ? Element::other : path_.back());
    if (event == XmlStream::Event::start) {
      KV_TRY(within_elements());
      if (direct) direct->add(event, xml_);
      KV_TRY(start());
    } else if (event == XmlStream::Event::end) {
      const Element element = path_.back();
      path_.pop_back();
      // The end event has to reach the text before out() is called below, because a run of white
      // space is kept or dropped only when it ends.
      if (direct) direct->add(event, xml_);
      switch (element) {
        case Element::t:
          // Appended, not assigned: an inline string may hold several t, so runs "ab" and "cd"
          // give "abcd".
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
          // With whole_ the loop goes on to the done event; sheet_data_seen_ keeps a later
          // sheetData from yielding rows.
          if (!whole_) return false;
          break;
        default: break;
      }
    } else if (direct) {
      direct->add(event, xml_);
    }
  }
}

// Compares the stream's running count, so it is called again wherever an element has been counted.
// Without whole_ it cannot fail.
Status SheetScanner::within_elements() const {
  if (whole_ && xml_.elements() > max_elements_)
    return fail(fmt::format("部件 {} 的 XML 元素超过 {} 个，超出可读取的范围", xml_.part(), max_elements_));
  return {};
}

SheetScanner::Element SheetScanner::element_named(std::string_view name) const {
  if (path_.empty()) return Element::root;
  // The parent decides what a name means. Inside v, t or other every tag becomes other, so a t
  // below an unknown element is not collected.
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

Status SheetScanner::start() {
  const Element element = element_named(xml_.local_name());
  path_.push_back(element);
  switch (element) {
    case Element::sheet_data: sheet_data_seen_ = true; break;
    case Element::row: {
      row_cells_ = 0;
      // One before the first column, so a first cell without a reference lands in column 0.
      col_ = -1;
      if (const auto r = xml_.attribute("r"); r) {
        const uint64_t n = attribute_number(*r);
        if (n == 0 || n > kMaxRows) return fail(fmt::format("行号 {} 无效", *r));
        // The file counts rows from 1: r="5" sets row_ to 4, and an unnumbered row after it gets
        // 5.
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
      // The default for a cell without a reference; a reference replaces it for this cell alone
      // and leaves row_ as it is.
      cell_row_ = static_cast<uint32_t>(row_);
      const auto r = xml_.attribute("r");
      cell_ref_ = r ? std::string(*r) : std::string();
      if (r) {
        const auto ref = parse_cell_ref(*r);
        if (!ref) return fail(fmt::format("单元格位置 {} 无效", *r));
        cell_row_ = ref->first;
        col_ = ref->second;
      } else {
        // One past the previous cell, whether that one was placed by its reference or by counting.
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
        // cap() depends on col_, which is settled by now. The cut counts bytes and may split a
        // character.
        v_text_.assign(plain->substr(0, cap()));
        // simple_element counts the v without giving a start event, so the check in next_row has
        // not covered it.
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

Status SheetScanner::end_cell(const Sink& sink) {
  CellText text;
  bool empty = true;
  // The type picks the source: inlineStr takes the is text, anything else the v. A cell lacking
  // its source still goes to the sink, as empty.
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
      // An index that does not fit the int64_t it is cast to below ends like one that names no
      // string: string_empty stays unset and the read fails.
      if (plain_decimal(digits, i) && i <= INT64_MAX)
        string_empty = KV_TRY(strings_(i, cap() == SIZE_MAX, cell_row_, static_cast<uint32_t>(col_)));
      if (!string_empty) return fail(missing_string_text(cell_ref_, raw));
      text.shared = static_cast<int64_t>(i);
      empty = *string_empty;
    } else {
      text.own = value_text(type_, raw);
      empty = text.own.empty();
    }
  }
  // Only kept columns are checked, since a text cut at 64 bytes may end inside a character.
  if (cap() == SIZE_MAX && !decode::valid_utf8(text.own))
    return fail(not_utf8_text(cell_row_, static_cast<uint32_t>(col_), xml_.part()));
  return sink(cell_row_, static_cast<uint32_t>(col_), std::move(text), empty);
}

}  // namespace kelvarine::xlsx
