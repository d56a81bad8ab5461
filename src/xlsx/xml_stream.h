#pragma once
#include <cstddef>
#include <cstdint>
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
    start,  // a start tag; a self-closing element gives start then end
    end,    // an end tag
    text,   // a piece of character data between markup (decoded)
    cdata,  // a piece of a CDATA section (as written)
    done,   // the input ended after the root element
  };

  XmlStream(std::string part, Source source);

  Result<Event> next();

  // start and end: the element's name without its namespace prefix.
  std::string_view local_name() const;
  // start: the decoded value of the attribute of exactly this name.
  std::optional<std::string_view> attribute(std::string_view name) const;
  // text and cdata: the piece.
  std::string_view text() const { return text_; }
  // Whether the text run that the last text piece belongs to ended there (the
  // next event is markup).
  bool run_ended() const { return run_ended_; }
  // Whether the last text piece begins a run (markup came before it).
  bool run_started() const { return run_started_; }
  // Whether a comment or processing instruction was passed over just before
  // the last event.
  bool skipped_markup() const { return skipped_markup_; }
  // Elements open after the last event (a start counts its own element).
  std::size_t depth() const { return open_.size(); }
  uint64_t elements() const { return elements_; }
  const std::string& part() const { return part_; }

 private:
  Result<Event> next_event();
  Result<bool> fill();  // false at the end of the input
  Result<bool> ensure(std::size_t bytes);
  Status skip_until(std::string_view terminator);
  Status skip_doctype();
  Result<Event> start_tag();
  Result<Event> end_tag();
  Result<Event> text_piece();
  Result<Event> cdata_piece();
  std::unexpected<std::string> malformed(std::string_view what) const;
  uint64_t offset() const { return consumed_ + pos_; }

  std::string part_;
  Source source_;
  std::string buf_;
  std::size_t pos_ = 0;
  uint64_t consumed_ = 0;  // bytes dropped from the front of buf_
  bool eof_ = false;
  bool in_cdata_ = false;
  bool pending_end_ = false;
  bool root_seen_ = false;
  bool run_ended_ = false;
  bool run_started_ = false;
  bool in_run_ = false;
  bool skipped_markup_ = false;
  uint64_t elements_ = 0;
  std::vector<std::string> open_;  // qualified names of the open elements
  std::string name_;
  std::vector<std::pair<std::string, std::string>> attributes_;
  std::string text_;
};

}  // namespace kelvarine::xlsx
