#pragma once
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/result.h"
#include "support/runtime.h"
#include "xlsx/part_source.h"
#include "xlsx/reader.h"
#include "xlsx/xml_stream.h"

// The workbook as a package: its archive, the relationships between its
// parts, and what they say of the sheets and the shared strings.
namespace kelvarine::xlsx {

struct SheetEntry {
  std::string name;
  std::string part;  // empty when the relationship names no part
  bool worksheet = false;
};

// A relationship's type and the part it names, resolved.
struct Relationship {
  std::string type;
  std::string part;
};

class Package {
 public:
  // Opens the file and reads the sheet list; fails with a text when the file
  // is missing or is not an .xlsx workbook.
  static Result<std::unique_ptr<Package>> open(const std::filesystem::path& path, ReadLimits limits,
                                               const CancelToken* cancel);

  const ReadLimits& limits() const { return limits_; }
  const Archive& archive() const { return archive_; }
  const std::vector<SheetEntry>& sheets() const { return sheets_; }
  const SheetEntry* sheet(std::size_t index) const { return index < sheets_.size() ? &sheets_[index] : nullptr; }
  // The shared strings' part name (it may be missing from the archive).
  const std::string& shared_strings_part() const { return shared_strings_part_; }

  // A sheet's part as XML read as a stream (read ahead), within `options`.
  Result<XmlStream> open_sheet(const SheetEntry& entry, PartOptions options) const;

 private:
  Package() = default;
  // The decompressed bytes of a part; none when the archive lacks it.
  Result<std::optional<std::string>> read_part(const std::string& name) const;
  // Relationships of a part by id; an archive without the rels part has none.
  Result<std::map<std::string, Relationship>> relationships(const std::string& part) const;

  Archive archive_;
  ReadLimits limits_;
  std::vector<SheetEntry> sheets_;
  std::string shared_strings_part_;
};

// Part names resolve against the folder of the part that refers to them:
// ("xl", "worksheets/sheet1.xml") -> "xl/worksheets/sheet1.xml", "/a" is "a",
// ".." and "." are resolved.
std::string resolve_target(std::string_view source_dir, std::string_view target);

}  // namespace kelvarine::xlsx
