#pragma once
#include <zip.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"
#include "support/runtime.h"
#include "xlsx/xml_stream.h"

// The parts of a workbook's archive as sources for the XML reader: inflated
// as they are read, within bounds, optionally a few chunks ahead.
namespace kelvarine::xlsx {

inline constexpr const char* kDamaged = "文件已损坏，无法作为 .xlsx 工作簿读取";
inline constexpr const char* kEncrypted = "文件已加密（设有打开密码），无法读取；请在 Excel 中取消密码并另存后再试";

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// An open archive, shared by every reader of its parts.
struct Archive {
  // libzip may not be used on one archive from two threads at once: every
  // call on it, from the reader or from the threads that inflate ahead, holds
  // this lock. Declared first, it outlasts the archive and its open parts.
  mutable std::mutex mutex;
  ZipPtr zip;
  // With a token, every read stops at its next chunk once it is cancelled.
  const CancelToken* cancel = nullptr;
};

// How one part is read.
struct PartOptions {
  // Decompressed bytes at most.
  uint64_t limit = 0;
  // A part that declares a larger size than `limit` fails before it is read.
  bool refuse_declared_excess = false;
  // When set, the bytes read since the reader last set it to 0 may not pass
  // `row_limit` either (a sheet read as rows: no row, nor what lies between
  // two, may).
  std::shared_ptr<uint64_t> since_row;
  uint64_t row_limit = 0;
  // When not 0, past `ratio_floor` bytes the part may not inflate to more than
  // this many times its compressed size.
  uint64_t max_ratio = 0;
  uint64_t ratio_floor = 0;
  // A thread inflates the part a few chunks ahead of its reader (for the large
  // parts read as a stream).
  bool read_ahead = false;
};

// The decompressed bytes of a part, in UTF-8 whatever encoding it declares;
// none when the archive lacks it.
Result<std::optional<XmlStream::Source>> open_part(const Archive& archive, const std::string& name,
                                                   const PartOptions& options);

// What a part that inflates past `limit` fails with.
std::string too_large_text(const std::string& name, uint64_t limit);

}  // namespace kelvarine::xlsx
