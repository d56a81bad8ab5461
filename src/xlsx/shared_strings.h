#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"
#include "xlsx/package.h"
#include "xlsx/reader.h"
#include "xlsx/xml_stream.h"

// The workbook's shared strings, read as the cells name them.
namespace kelvarine::xlsx {

// A cell's place: (row, column), 0-based.
using CellPlace = std::pair<uint32_t, uint32_t>;

// What a cell naming a shared string that the part lacks fails with; `cell`
// and `index` as they are to be shown.
std::string missing_string_text(std::string_view cell, std::string_view index);

// The displayed text of a cell: its own, or the shared string it names among
// `strings` (the empty text when it is not there).
const std::string& displayed_text(const CellText& text, const SharedStrings* strings);
const std::string& empty_text();

// The texts one read holds at once (a whole sheet, or one batch of rows), as
// the cells name them.
struct HeldStrings {
  std::shared_ptr<SharedStrings> texts = std::make_shared<SharedStrings>();
  // The batch before's texts: one named again is taken over, not read again.
  SharedStrings previous;
  // Strings the walk had passed when a cell named them, by the first cell
  // naming them: read after, by SharedStringWalk::fetch.
  std::map<uint64_t, CellPlace> passed;
  std::size_t bytes = 0;  // of `texts`; they may not pass max_part_bytes
};

// The shared strings as one forward walk over their part, shared by all reads
// of the workbook: a string is read when a cell first names it, and what the
// walk passes on its way is only told apart as empty or not. The texts of
// strings it passed without keeping them are read by a walk of their own from
// the part's start (fetch), which leaves this one where it is. A read that
// fails while the walk is at work starts the walk again from the part's start
// next time: it may have stopped inside a string.
class SharedStringWalk {
 public:
  explicit SharedStringWalk(const Package& package) : package_(package) {}

  // Whether the string at `index` is empty, without its text; none when the
  // part holds no such string.
  Result<std::optional<bool>> empty(uint64_t index);

  // Whether the string at `index`, named first by the cell at `cell`, is
  // empty, its text held in `held`: already held, taken over from the batch
  // before, noted for `fetch` when the walk has passed it, or read now.
  Result<std::optional<bool>> hold(uint64_t index, CellPlace cell, HeldStrings& held);

  // Reads the texts of the strings in `wanted` (by the first cell naming
  // them) into `held`, in one walk of their own from the part's start to the
  // last of them: the shared walk goes on from where it is (a column naming
  // one early text in every row, as a type column does, would otherwise send
  // it back over the whole part for every batch).
  Status fetch(const std::map<uint64_t, CellPlace>& wanted, HeldStrings& held) const;

 private:
  struct Walk {
    std::optional<XmlStream> xml;
    bool opened = false;
    bool ended = false;       // the part ended; `next` is the number of strings
    uint64_t next = 0;        // the index of the string the walk reads next
    std::vector<bool> empty;  // of every string passed so far, by index
  };

  Result<bool> read_string(Walk& walk, bool keep, std::string& text) const;
  Result<std::optional<bool>> string_at(Walk& walk, uint64_t index, bool keep, std::string& text) const;
  // string_at on the shared walk, which starts again after any failure.
  Result<std::optional<bool>> shared_at(uint64_t index, bool keep, std::string& text);
  Status keep(HeldStrings& held, uint64_t index, std::string&& text, CellPlace cell) const;
  std::unexpected<std::string> texts_too_large() const;

  const Package& package_;
  Walk walk_;
};

}  // namespace kelvarine::xlsx
