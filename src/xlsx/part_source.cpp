#include "xlsx/part_source.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "support/decode.h"
#include "xlsx/reader.h"

namespace kelvarine::xlsx {

namespace {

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

}  // namespace

std::string too_large_text(const std::string& name, uint64_t limit) {
  return fmt::format("部件 {} 解压后超过 {} MiB，文件可能已损坏或被恶意构造", name, limit >> 20);
}

Result<std::optional<XmlStream::Source>> open_part(const Archive& archive, const std::string& name,
                                                   const PartOptions& options) {
  std::unique_lock lock(archive.mutex);
  zip_t* const zip = archive.zip.get();
  const zip_int64_t index = zip_name_locate(zip, name.c_str(), ZIP_FL_NOCASE);
  if (index < 0) return std::optional<XmlStream::Source>();
  zip_stat_t st;
  zip_stat_init(&st);
  const bool known_size =
      zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0;
  const uint64_t limit = options.limit;
  if (options.refuse_declared_excess && known_size && st.size > limit) return fail(too_large_text(name, limit));
  // A member that cannot be opened (encrypted, or compressed in a way libzip
  // lacks) gives no handle: there is nothing to close.
  zip_file_t* opened = zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0);
  if (!opened) return fail(part_error_text(zip_error_code_zip(zip_get_error(zip)), name));
  lock.unlock();
  std::shared_ptr<zip_file_t> file(opened, [&archive](zip_file_t* f) {
    std::lock_guard closing(archive.mutex);
    zip_fclose(f);
  });
  ReadAhead::Read inflate = [&archive, file, name](char* out, std::size_t capacity) -> Result<std::size_t> {
    std::lock_guard reading(archive.mutex);
    const zip_int64_t n = zip_fread(file.get(), out, capacity);
    if (n < 0) return fail(part_error_text(zip_error_code_zip(zip_file_get_error(file.get())), name));
    return static_cast<std::size_t>(n);
  };
  if (options.read_ahead)
    inflate = [reader = std::make_shared<ReadAhead>(std::move(inflate))](char* out, std::size_t capacity) {
      return reader->read(out, capacity);
    };
  // The declared size may lie; the decompressed stream is capped as it is read.
  auto read = std::make_shared<uint64_t>(0);
  // Past the floor, an inflation beyond the ratio is said by the declared
  // size at once, and checked as the part is read (the declared size may lie).
  const uint64_t compressed = (st.valid & ZIP_STAT_COMP_SIZE) != 0 ? std::max<uint64_t>(st.comp_size, 1) : 0;
  const auto too_inflated = [max_ratio = options.max_ratio, floor = options.ratio_floor, compressed](uint64_t size) {
    return max_ratio && compressed && size > floor && size / compressed > max_ratio;
  };
  const auto inflated_text = [name, max_ratio = options.max_ratio] {
    return fmt::format("部件 {} 解压后是压缩时的 {} 倍以上，文件可能已损坏或被恶意构造", name, max_ratio);
  };
  if (known_size && too_inflated(st.size)) return fail(inflated_text());
  XmlStream::Source source = [cancel = archive.cancel, inflate = std::move(inflate), read, name, limit,
                              since_row = options.since_row, row_limit = options.row_limit, too_inflated,
                              inflated_text](char* out, std::size_t capacity) -> Result<std::size_t> {
    if (cancel && cancel->is_cancelled()) return fail(std::string(kReadCancelled));
    const std::size_t n = KV_TRY(inflate(out, capacity));
    *read += static_cast<uint64_t>(n);
    if (*read > limit) return fail(too_large_text(name, limit));
    if (too_inflated(*read)) return fail(inflated_text());
    if (since_row) {
      *since_row += static_cast<uint64_t>(n);
      if (*since_row > row_limit) return fail(too_large_text(name, row_limit));
    }
    return n;
  };
  return std::optional<XmlStream::Source>(
      decode::xml_source(name, std::move(source), "请在 Excel 中另存为 .xlsx 后再试"));
}

}  // namespace kelvarine::xlsx
