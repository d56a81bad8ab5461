// Importing question workbooks of hostile and of large shapes: small files whose
// cells all name a few huge shared strings, and sheets of many rows. Each
// import runs in a child process of its own, under a 4 GiB address-space cap,
// and reports its time and its peak resident memory (ru_maxrss): an import must
// end with at most 200 questions or with a text, never with a crash.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "commands/questions_io.h"
#include "database/migrations.h"
#include "database/pool.h"
#include "support/runtime.h"
#include "xlsx/reader.h"
#include "xlsx/xml_stream.h"

using namespace kelvarine;
namespace fs = std::filesystem;

namespace {

// The workbooks and databases of this run; removed when the run ends (the child
// processes leave with _exit and never remove it).
struct WorkDir {
  WorkDir() {
    std::string templ = (fs::temp_directory_path() / "kelvarine-xlsx-bench-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
    path = templ;
  }
  ~WorkDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

fs::path work_dir() {
  static const WorkDir dir;
  return dir.path;
}

// A part made of a head, `count` copies of `unit` and a tail, handed to libzip
// piece by piece (a gibibyte is never held).
struct RepeatedPart {
  std::string name;
  std::string head, unit, tail;
  uint64_t count = 0;
  uint64_t at = 0;  // bytes handed out
  uint64_t size() const { return head.size() + unit.size() * count + tail.size(); }
};

zip_int64_t repeated_part_source(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* part = static_cast<RepeatedPart*>(user);
  switch (cmd) {
    case ZIP_SOURCE_OPEN: part->at = 0; return 0;
    case ZIP_SOURCE_READ: {
      auto* out = static_cast<char*>(data);
      zip_uint64_t n = 0;
      while (n < len && part->at < part->size()) {
        const uint64_t body_end = part->head.size() + part->unit.size() * part->count;
        char c;
        if (part->at < part->head.size())
          c = part->head[part->at];
        else if (part->at < body_end)
          c = part->unit[(part->at - part->head.size()) % part->unit.size()];
        else
          c = part->tail[part->at - body_end];
        out[n++] = c;
        ++part->at;
      }
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = part->size();
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return 2 * sizeof(int);
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: return -1;
  }
}

// With `streamed`, one member more, made as it is written.
void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& parts,
               RepeatedPart* streamed = nullptr) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) throw std::runtime_error("zip_open");
  for (const auto& [name, content] : parts) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0)
      throw std::runtime_error("zip_file_add");
  }
  if (streamed) {
    zip_source_t* source = zip_source_function(archive, repeated_part_source, streamed);
    if (!source || zip_file_add(archive, streamed->name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0)
      throw std::runtime_error("zip_file_add");
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close");
}

const std::string kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// The parts of a workbook of one sheet whose <sheetData> is `rows`, with a
// shared-string part `sst`.
std::vector<std::pair<std::string, std::string>> workbook_parts(const std::string& rows, std::string sst) {
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
  const std::string& main = kMainNs;
  return {
      {"_rels/.rels", "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                          "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                              "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" "
                              "r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
           "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + rel +
           "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + main + "\"><sheetData>" + rows + "</sheetData></worksheet>"},
      {"xl/sharedStrings.xml", std::move(sst)},
  };
}

// A workbook of one sheet whose <sheetData> is `rows` and whose shared strings
// are `strings`, as a generator writes it.
void write_workbook(const fs::path& path, const std::string& rows, const std::vector<std::string>& strings,
                    const std::string& sst_counts = "") {
  std::string sst = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"" + kMainNs + "\"" +
                    sst_counts + ">";
  for (const auto& s : strings) sst += "<si><t>" + s + "</t></si>";
  sst += "</sst>";
  write_zip(path, workbook_parts(rows, std::move(sst)));
}

// A question bank as a spreadsheet program saves it: every distinct text stored
// once in the shared strings (with their count and unique count), every text
// cell naming one. A header row, then `questions` rows of a distinct question
// and one of three type words.
void distinct_strings_book(const fs::path& path, int questions) {
  const std::vector<std::string> types = {"品类词", "品牌词", "竞品语境"};
  std::vector<std::string> strings = {"问题", "类型", "分组"};
  strings.insert(strings.end(), types.begin(), types.end());
  std::string rows =
      "<row r=\"1\" spans=\"1:3\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
      "<c r=\"C1\" t=\"s\"><v>2</v></c></row>";
  rows.reserve(static_cast<std::size_t>(questions) * 90);
  strings.reserve(strings.size() + static_cast<std::size_t>(questions));
  for (int q = 0; q < questions; ++q) {
    const int r = q + 2;
    strings.push_back(fmt::format("第 {} 个问题：哪个牌子的婴幼儿奶粉更适合{}个月的宝宝？", q + 1, q % 36 + 1));
    rows += fmt::format(
        "<row r=\"{0}\" spans=\"1:3\"><c r=\"A{0}\" t=\"s\"><v>{1}</v></c><c r=\"B{0}\" t=\"s\"><v>{2}</v></c></row>",
        r, strings.size() - 1, 3 + q % 3);
  }
  const std::size_t cells = 3 + static_cast<std::size_t>(questions) * 2;
  write_workbook(path, rows, strings, fmt::format(" count=\"{}\" uniqueCount=\"{}\"", cells, strings.size()));
}

// Questions only in the last 200 rows of a sheet of 1,000,001: a header, then
// rows whose question cell is empty but whose note (column C) is a distinct
// shared string, as a bank whose questions were cleared keeps them; every
// text is stored once, in the order the rows name them.
void questions_at_the_end_book(const fs::path& path, int rows_total) {
  std::vector<std::string> strings = {"问题", "类型", "分组", "品牌词"};
  std::string rows =
      "<row r=\"1\" spans=\"1:3\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
      "<c r=\"C1\" t=\"s\"><v>2</v></c></row>";
  rows.reserve(static_cast<std::size_t>(rows_total) * 80);
  strings.reserve(strings.size() + static_cast<std::size_t>(rows_total));
  const int first_question = rows_total - 199;
  for (int r = 2; r <= rows_total; ++r) {
    if (r < first_question) {
      strings.push_back(fmt::format("第 {} 行的备注：该问题已删除，保留作记录", r));
      rows +=
          fmt::format("<row r=\"{0}\" spans=\"1:3\"><c r=\"C{0}\" t=\"s\"><v>{1}</v></c></row>", r, strings.size() - 1);
    } else {
      strings.push_back(fmt::format("第 {} 个问题：哪个牌子的婴幼儿奶粉更适合{}个月的宝宝？", r, r % 36 + 1));
      rows += fmt::format(
          "<row r=\"{0}\" spans=\"1:3\"><c r=\"A{0}\" t=\"s\"><v>{1}</v></c><c r=\"B{0}\" t=\"s\"><v>3</v></c>"
          "</row>",
          r, strings.size() - 1);
    }
  }
  write_workbook(path, rows, strings);
}

// A small file whose shared strings inflate to about 1 GB: 60,000,000 texts of
// one space, and 100,000 rows each naming one of them, spread over the whole
// part. Every text trims to nothing: no question.
void hostile_strings_book(const fs::path& path) {
  constexpr uint64_t kStrings = 60'000'000;
  constexpr int kRows = 100'000;
  std::string rows;
  for (int r = 1; r <= kRows; ++r)
    rows += fmt::format("<row r=\"{0}\"><c r=\"A{0}\" t=\"s\"><v>{1}</v></c></row>", r,
                        static_cast<uint64_t>(r - 1) * (kStrings / kRows));
  auto parts = workbook_parts(rows, "");
  parts.pop_back();
  RepeatedPart sst{"xl/sharedStrings.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst xmlns=\"" + kMainNs + "\">", "<si><t> </t></si>",
                   "</sst>", kStrings};
  write_zip(path, parts, &sst);
}

std::string column_name(int col) { return std::string(1, static_cast<char>('A' + col)); }

// `cells` cells naming `strings` distinct shared strings of 1 MiB, `cols` to a row.
void shared_string_book(const fs::path& path, int cells, int strings, int cols) {
  std::vector<std::string> texts;
  for (int i = 0; i < strings; ++i)
    texts.push_back(fmt::format("{:02}", i) + std::string((1u << 20) - 2, static_cast<char>('a' + i % 26)));
  std::string rows;
  for (int i = 0; i < cells; i += cols) {
    const int r = i / cols + 1;
    rows += fmt::format("<row r=\"{}\">", r);
    for (int c = 0; c < cols && i + c < cells; ++c)
      rows += fmt::format("<c r=\"{}{}\" t=\"s\"><v>{}</v></c>", column_name(c), r, (i + c) % strings);
    rows += "</row>";
  }
  write_workbook(path, rows, texts);
}

// A sheet of `rows` × `cols` written by a spreadsheet library; with `left_last`,
// column A is empty but for the last row, so the area's left edge is found only
// at the sheet's end.
void library_book(const fs::path& path, int rows, int cols, bool constant_memory, bool left_last = false) {
  lxw_workbook_options options = {};
  options.constant_memory = constant_memory ? LXW_TRUE : LXW_FALSE;
  lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
  const int first = left_last ? 1 : 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const std::string text = c == 0 ? fmt::format("问题 {} 在这里", r) : fmt::format("R{}C{} 备注", r, c);
      worksheet_write_string(ws, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(first + c), text.c_str(), nullptr);
    }
  }
  if (left_last) worksheet_write_string(ws, static_cast<lxw_row_t>(rows), 0, "末行", nullptr);
  if (workbook_close(wb) != LXW_NO_ERROR) throw std::runtime_error("workbook_close");
}

struct Outcome {
  bool ok = false;
  std::string text;  // the count, the failure's text, or how the child ended
  double seconds = 0;
  double peak_mb = 0;
};

// Runs `f` in a child process; what it writes to the pipe comes back as text.
Outcome in_child(const std::function<std::string()>& f, bool cap_memory) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (cap_memory) {
      const rlimit cap{4ull << 30, 4ull << 30};
      setrlimit(RLIMIT_AS, &cap);
    }
    const std::string out = f();
    const auto written = write(fds[1], out.data(), out.size());
    _exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Outcome out;
  out.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    out.text = WIFSIGNALED(status) ? fmt::format("child killed by signal {}", WTERMSIG(status))
                                   : fmt::format("child exited with {}", WEXITSTATUS(status));
    return out;
  }
  out.ok = true;
  out.text = text;
  return out;
}

// The workbook of a shape, written once by a child process of its own, so that
// the memory spent writing it stays out of every import's figure.
fs::path shape_file(const std::string& name, const std::function<void(const fs::path&)>& make) {
  const fs::path path = work_dir() / (name + ".xlsx");
  if (fs::exists(path)) return path;
  const Outcome made = in_child(
      [&] {
        make(path);
        return std::string("ok");
      },
      false);
  if (!made.ok) throw std::runtime_error("writing " + name + ": " + made.text);
  return path;
}

// The best of three `unzip -p` runs over one part of the file, in milliseconds:
// what inflating the part alone costs, beside the reading's time.
double unzip_ms(const fs::path& path, const std::string& part) {
  double best = 0;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const std::string command = fmt::format("unzip -p '{}' '{}' > /dev/null", path.string(), part);
    if (std::system(command.c_str()) != 0) throw std::runtime_error("unzip -p " + part);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    best = i == 0 ? ms : std::min(best, ms);
  }
  return best;
}

// The parts whose `unzip -p` time a shape reports beside its reading.
const std::vector<std::pair<std::string, std::string>> kSheetAndStrings = {{"sheet", "xl/worksheets/sheet1.xml"},
                                                                           {"strings", "xl/sharedStrings.xml"}};

void import_shape(benchmark::State& state, const std::string& name, const std::function<void(const fs::path&)>& make,
                  const std::vector<std::pair<std::string, std::string>>& unzip_parts = {}) {
  const fs::path path = shape_file(name, make);
  Outcome outcome;
  double read_ms = 0;
  for (auto _ : state) {
    outcome = in_child(
        [&] {
          const fs::path db = work_dir() / (name + ".db");
          fs::remove(db);
          auto pool = database::DbPool::open(db);
          if (!pool || !database::run_migrations(**pool, database::embedded_migrations())) return std::string("E db");
          (void)(*pool)->execute(
              "INSERT INTO projects (id, name, brand_name, created_at, updated_at) VALUES ('p', 'P', 'B', 1, 1)");
          // The reading alone first (the rows an import would look at), the
          // best of three as for `unzip -p` beside it, then the import.
          double read = 0;
          for (int i = 0; i < 3; ++i) {
            const auto start = std::chrono::steady_clock::now();
            if (auto book = xlsx::Workbook::open(path)) {
              if (auto rows = book->area_rows(0, 3, true)) {
                std::unordered_set<std::string> none;
                (void)commands::workbook_questions(*rows, none);
              }
            }
            const double once = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            read = i == 0 ? once : std::min(read, once);
          }
          const auto start = std::chrono::steady_clock::now();
          auto count = commands::import_questions_excel(**pool, "p", path.string());
          const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          return fmt::format("{} {} {}", seconds, read, count ? std::to_string(*count) : "E " + count.error());
        },
        true);
    double seconds = 0;
    if (outcome.ok) {
      std::size_t space = outcome.text.find(' ');
      seconds = std::stod(outcome.text.substr(0, space));
      outcome.text = outcome.text.substr(space + 1);
      space = outcome.text.find(' ');
      read_ms = std::stod(outcome.text.substr(0, space)) * 1000;
      outcome.text = outcome.text.substr(space + 1);
    }
    state.SetIterationTime(seconds);
  }
  state.counters["peak_MB"] = outcome.peak_mb;
  // The import's time is mostly its 200 inserts, each committed on its own.
  state.counters["read_ms"] = read_ms;
  state.counters["file_KB"] = static_cast<double>(fs::file_size(path)) / 1024.0;
  for (const auto& [label, part] : unzip_parts) {
    const double ms = unzip_ms(path, part);
    state.counters["unzip_" + label + "_ms"] = ms;
    state.counters["read_per_unzip_" + label] = read_ms / ms;
  }
  if (!outcome.ok) {
    state.SkipWithError(outcome.text.c_str());
    return;
  }
  if (outcome.text.starts_with("E ")) {
    state.SetLabel("text: " + outcome.text.substr(2));
  } else {
    state.counters["questions"] = std::stod(outcome.text);
  }
}

}  // namespace

// Goals: each within 300 MB peak; the 1,000,000-row sheets within 5 s.
static void BM_Import_1500CellsNamingOne1MiBString(benchmark::State& state) {
  import_shape(state, "shared-1", [](const fs::path& p) { shared_string_book(p, 1'500, 1, 1); });
}
static void BM_Import_100000CellsNaming32Of1MiB(benchmark::State& state) {
  import_shape(state, "shared-32", [](const fs::path& p) { shared_string_book(p, 100'000, 32, 1); });
}
static void BM_Import_17001x6(benchmark::State& state) {
  import_shape(state, "rows-17001x6", [](const fs::path& p) { library_book(p, 17'001, 6, false); });
}
static void BM_Import_1000000x3(benchmark::State& state) {
  import_shape(state, "rows-1000000x3", [](const fs::path& p) { library_book(p, 1'000'000, 3, true); });
}
// The same sheet with its left edge in the last row: the whole sheet is scanned.
static void BM_Import_1000000x3_LeftEdgeLast(benchmark::State& state) {
  import_shape(state, "rows-1000000x3-left-last", [](const fs::path& p) { library_book(p, 1'000'000, 3, true, true); });
}
// A bank of 1,000,000 distinct questions as a spreadsheet program stores it.
static void BM_Import_1000001RowsOfDistinctSharedStrings(benchmark::State& state) {
  import_shape(
      state, "distinct-1000001", [](const fs::path& p) { distinct_strings_book(p, 1'000'000); }, kSheetAndStrings);
}
// Goal: the reading within 3x `unzip -p` over the part (it was 24x).
static void BM_Import_1000001Rows_QuestionsInTheLast200(benchmark::State& state) {
  import_shape(
      state, "questions-at-the-end-1000001", [](const fs::path& p) { questions_at_the_end_book(p, 1'000'001); },
      kSheetAndStrings);
}
// Goal: within 10 s, or refused early (it took 185-258 s).
static void BM_Import_HostileStringsOf1GiB(benchmark::State& state) {
  import_shape(state, "hostile-strings-1gib", hostile_strings_book, kSheetAndStrings);
}
// An import of the 1,000,001-row sheet cancelled 100 ms after it began: how
// long after the cancel it ends (stop_ms), and with what.
static void BM_Import_1000001Rows_CancelledAfter100ms(benchmark::State& state) {
  const fs::path path =
      shape_file("questions-at-the-end-1000001", [](const fs::path& p) { questions_at_the_end_book(p, 1'000'001); });
  Outcome outcome;
  double stop = 0;
  for (auto _ : state) {
    outcome = in_child(
        [&] {
          const fs::path db = work_dir() / "cancel.db";
          fs::remove(db);
          auto pool = database::DbPool::open(db);
          if (!pool || !database::run_migrations(**pool, database::embedded_migrations())) return std::string("E db");
          (void)(*pool)->execute(
              "INSERT INTO projects (id, name, brand_name, created_at, updated_at) VALUES ('p', 'P', 'B', 1, 1)");
          CancelToken token;
          std::chrono::steady_clock::time_point cancelled_at;
          std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            cancelled_at = std::chrono::steady_clock::now();
            token.cancel();
          });
          auto count = commands::import_questions_excel(**pool, "p", path.string(), &token);
          const auto ended = std::chrono::steady_clock::now();
          canceller.join();
          const double stop = std::chrono::duration<double>(ended - cancelled_at).count();
          return fmt::format("{} {}", stop, count ? std::to_string(*count) : "E " + count.error());
        },
        true);
    if (outcome.ok) {
      const std::size_t space = outcome.text.find(' ');
      stop = std::stod(outcome.text.substr(0, space));
      outcome.text = outcome.text.substr(space + 1);
    }
    state.SetIterationTime(std::max(stop, 0.0));
  }
  state.counters["stop_ms"] = stop * 1000;
  state.counters["peak_MB"] = outcome.peak_mb;
  if (!outcome.ok) {
    state.SkipWithError(outcome.text.c_str());
    return;
  }
  state.SetLabel(outcome.text.starts_with("E ") ? "text: " + outcome.text.substr(2) : "not cancelled: " + outcome.text);
}
BENCHMARK(BM_Import_1500CellsNamingOne1MiBString)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import_100000CellsNaming32Of1MiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import_17001x6)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import_1000000x3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import_1000000x3_LeftEdgeLast)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import_1000001RowsOfDistinctSharedStrings)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import_1000001Rows_QuestionsInTheLast200)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import_HostileStringsOf1GiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import_1000001Rows_CancelledAfter100ms)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// One start tag of megabytes (the reader's bound is 16 MiB a tag), handed
// over in the archive's reads of 64 KiB: its time should grow with its
// length, not with its square.
static void BM_XmlStream_StartTagOfMiB(benchmark::State& state) {
  const std::string doc =
      "<root><a v=\"" + std::string(static_cast<std::size_t>(state.range(0)) << 20, 'x') + "\"/></root>";
  for (auto _ : state) {
    std::size_t at = 0;
    xlsx::XmlStream xml("doc.xml", [&](char* out, std::size_t capacity) -> Result<std::size_t> {
      const std::size_t n = std::min({capacity, std::size_t{64 * 1024}, doc.size() - at});
      std::memcpy(out, doc.data() + at, n);
      at += n;
      return n;
    });
    for (;;) {
      const auto event = xml.next();
      if (!event) throw std::runtime_error(event.error());
      if (*event == xlsx::XmlStream::Event::done) break;
    }
  }
}
BENCHMARK(BM_XmlStream_StartTagOfMiB)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond);
