#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"

namespace kelvarine::xlsx {

// A pull reader of XML that arrives in chunks (a part as it is decompressed),
// so that a sheet of any size is read in the memory of one chunk and one tag:
// text is handed out piece by piece, never gathered whole. It reads XML as the
// document reader does for the workbook's other parts (entities decoded, line
// ends made "\n", comments, processing instructions and the DOCTYPE skipped)
// and fails with a text on markup that is not well formed.
class XmlStream {
 public:
  // Fills up to `capacity` bytes at `out`; 0 at the end of the input.
  using Source = std::function<Result<std::size_t>(char* out, std::size_t capacity)>;

  enum class Event {
    start,    // a start tag; a self-closing element gives start then end
    end,      // an end tag
    text,     // a piece of character data between markup (decoded)
    cdata,    // a piece of a CDATA section (as written)
    skipped,  // a comment, processing instruction or DOCTYPE: it holds nothing, but it ends a text run
    done,     // the input ended after the root element
  };

  XmlStream(std::string part, Source source);

  Result<Event> next();

  // When the next markup is a start tag `<name>` without attributes whose
  // element holds nothing but character data (no entity cut by the buffer's
  // end), reads the element whole and gives its text, decoded as text events
  // give it: what a start, its text and its end would tell, at a fraction of
  // the cost (a sheet's <v> and a shared string's <t> are nearly always so).
  // None, and nothing read, otherwise; the events then tell it as usual.
  std::optional<std::string_view> simple_element(std::string_view name);

  // start and end: the element's name without its namespace prefix.
  std::string_view local_name() const;
  // start: the decoded value of the attribute of exactly this name.
  std::optional<std::string_view> attribute(std::string_view name) const;
  // text and cdata: the piece.
  std::string_view text() const { return text_; }
  // text: whether the piece is all white space as written (a character
  // reference such as "&#32;" is not white space). A text run, the character
  // data between two pieces of markup, is the text events in a row; a run may
  // come in any number of pieces, wherever the reads of the source end.
  bool blank() const { return blank_; }
  // Elements open after the last event (a start counts its own element).
  std::size_t depth() const { return open_ends_.size(); }
  uint64_t elements() const { return elements_; }
  const std::string& part() const { return part_; }

 private:
  Result<bool> fill();  // false at the end of the input
  Result<bool> ensure(std::size_t bytes);
  Status skip_until(std::string_view terminator);
  Status skip_doctype();
  Result<Event> start_tag();
  // Reads the start tag at pos_ from the bytes before `limit`: the offset
  // past its '>', or 0 when it goes on past `limit`.
  Result<std::size_t> parse_start_tag(std::size_t limit);
  Result<Event> open_element(std::size_t tag_end);
  Result<Event> end_tag();
  Result<Event> text_piece();
  Result<Event> cdata_piece();
  std::unexpected<std::string> malformed(std::string_view what) const;
  uint64_t offset() const { return consumed_ + pos_; }
  std::string_view open_name() const;   // the innermost open element's qualified name
  Event close_element();                // the end of the innermost open element
  void set_text(std::string_view raw);  // text_: `raw`, decoded when anything in it needs it

  std::string part_;
  Source source_;
  std::string buf_;
  std::size_t pos_ = 0;
  uint64_t consumed_ = 0;  // bytes dropped from the front of buf_
  bool eof_ = false;
  bool in_cdata_ = false;
  bool pending_end_ = false;
  bool self_closing_ = false;  // of the start tag read last
  bool root_seen_ = false;
  bool blank_ = false;
  uint64_t elements_ = 0;
  // The qualified names of the open elements, one after the other, and where
  // each ends: a sheet of a million rows opens millions of elements, and
  // these make no allocation of their own.
  std::string open_names_;
  std::vector<std::size_t> open_ends_;
  // The last event's views: into buf_, open_names_ or the decoded texts below,
  // all left as they are until next() is called again.
  std::string_view name_;
  std::vector<std::pair<std::string_view, std::string_view>> attributes_;
  std::deque<std::string> decoded_values_;  // attribute values that needed decoding (a deque: views stay put)
  std::string_view text_;
  std::string text_storage_;
};

// Whether a run of white space (as written: a character reference such as
// "&#32;" is not white space) is part of the text its element holds directly.
// The tree reader the program reads its other XML with keeps white space only
// as an element's one child: the run counts only when nothing that counts came
// before it in the element (`after_content`: a child element, CDATA, a run
// that is not all white space) and the element's end tag follows right after
// it (`before_end_tag`: not a child, CDATA, comment or processing
// instruction). A run that is not all white space always counts.
constexpr bool white_space_counts(bool after_content, bool before_end_tag) { return !after_content && before_end_tag; }

// The text one element holds directly: its character data and CDATA, not its
// children's, with white space kept as white_space_counts says. Texts past `cap`
// bytes are cut (for a cell whose text is not wanted, whether it is empty is
// all that matters).
class DirectText {
 public:
  explicit DirectText(std::size_t cap = SIZE_MAX) : cap_(cap) {}

  // An event while the element is the innermost one open: its text, CDATA,
  // comments and processing instructions, a child's start tag (the child's
  // content is not passed) and last its own end tag.
  void add(XmlStream::Event event, const XmlStream& xml);
  std::string& out() { return out_; }

 private:
  void keep(std::string& to, std::string_view piece);
  std::size_t cap_;
  std::string out_;
  enum class Run { none, blank, content };  // the text run being read, if any
  Run run_ = Run::none;
  std::string blank_run_;  // the run so far while it is all white space
  bool after_content_ = false;
};

}  // namespace kelvarine::xlsx
