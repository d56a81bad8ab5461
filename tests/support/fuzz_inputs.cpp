/*
 * Turns byte strings into files, feeds these to the workbook and document readers, and reports a
 * read that fails without an error text. An input's first byte picks its form: either the rest is
 * a list of members that is zipped here, so that edits reach the XML and not only the archive
 * around it, or the rest is the file itself. The seed functions supply the starting inputs,
 * fuzz_mutations() edits them repeatably, and fuzz_run() passes each through the given file and
 * read functions. An exception is not turned into a fault; it leaves fuzz_run().
 */
#include "support/fuzz_inputs.h"

#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "commands/questions_io.h"
#include "knowledge/document.h"
#include "support/xlsx_fixture.h"
#include "xlsx/reader.h"

namespace kelvarine::testing {

namespace {

// Binary mode keeps the bytes as given, and truncation drops what a longer input left at the same
// path.
void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The members of an input in the member form, as (name, bytes).
std::vector<std::pair<std::string, std::string>> members_of(std::string_view rest) {
  // In each piece between separators the first line is the name and the rest the bytes: "a.xml", a
  // newline and "xyz" give ("a.xml", "xyz"). A piece with no newline or an empty name is dropped,
  // so a damaged piece costs one member and not the whole input.
  std::vector<std::pair<std::string, std::string>> members;
  while (true) {
    const std::size_t end = rest.find(kFuzzMember);
    // For the last piece end is npos, which substr() takes as everything left; the loop stops only
    // after that piece is stored.
    const std::string_view member = rest.substr(0, end);
    const std::size_t line = member.find('\n');
    if (line != std::string_view::npos && line > 0)
      members.emplace_back(std::string(member.substr(0, line)), std::string(member.substr(line + 1)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + kFuzzMember.size());
  }
  return members;
}

// A zip archive of the members, stored uncompressed; a name libzip refuses
// (twice the same, for one) leaves that member out.
void write_members(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& members) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) throw std::runtime_error("zip_open");
  for (const auto& [name, bytes] : members) {
    // The final 0 leaves the bytes owned by `members`. libzip reads them as late as zip_close(),
    // so the vector must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (!source) continue;
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // A successful add hands the source to the archive; only after a failed one must it be freed
      // here.
      zip_source_free(source);
      continue;
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (zip_close(archive) != 0) {
    // A failed close leaves the archive open, so it is released before the throw.
    zip_discard(archive);
    throw std::runtime_error("zip_close");
  }
}

// Bit 0 of the first byte alone decides: 0x01 zips the members, while 0x00, 0x02 and 0x04 write
// the rest unchanged. The mode byte itself never reaches the file, and an empty input, which has
// none, gives an empty file.
std::filesystem::path file_of(std::string_view input, const std::filesystem::path& path) {
  const std::string_view rest = input.empty() ? input : input.substr(1);
  if (!input.empty() && (static_cast<unsigned char>(input[0]) & 1) != 0)
    write_members(path, members_of(rest));
  else
    write_bytes(path, rest);
  return path;
}

// The inverse of members_of(), provided that names are not empty and hold no newline and that no
// part contains the separator. The separator goes only between members, so the first name follows
// the mode byte directly.
std::string member_input(char mode, const std::vector<std::pair<std::string, std::string>>& members) {
  std::string input(1, mode);
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) input += kFuzzMember;
    input += members[i].first + "\n" + members[i].second;
  }
  return input;
}

// With an even mode, file_of() writes these bytes back exactly as they were read.
std::string file_input(char mode, const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(1, mode) + std::string(std::istreambuf_iterator<char>(in), {});
}

// The text is not escaped, so that a seed can pass CDATA and entities through; a caller that wants
// a literal markup character has to escape it.
std::string inline_cell(const std::string& ref, const std::string& text) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

}  // namespace

std::filesystem::path workbook_file(std::string_view input, const std::filesystem::path& dir) {
  return file_of(input, dir / "input.xlsx");
}

std::filesystem::path document_file(std::string_view input, const std::filesystem::path& dir) {
  static constexpr const char* kExtensions[] = {".docx", ".txt", ".md"};
  const unsigned mode = input.empty() ? 0u : static_cast<unsigned char>(input[0]);
  // Bits 1 and up pick the extension: 0x02 gives 1, .txt; 0x04 gives 2, .md; 0x01 gives 0, .docx.
  // The modulo keeps every byte inside the table: 0xFF gives 127 % 3 = 1. An empty input counts as
  // mode 0.
  return file_of(input, dir / (std::string("input") + kExtensions[(mode >> 1) % 3]));
}

std::optional<std::string> fuzz_workbook(const std::filesystem::path& path) {
  // Small bounds keep every input quick; the bounds are the reader's, so
  // crossing one is a refusal like any other.
  const xlsx::ReadLimits limits{
      .max_part_bytes = 1u << 20, .max_xml_nodes = 100'000, .max_cells = 10'000, .max_scan_bytes = 8u << 20};
  auto book = xlsx::Workbook::open(path, limits);
  // A refusal with a text is a good outcome and ends this input; only one with an empty text is a
  // fault.
  if (!book) return book.error().empty() ? std::optional<std::string>("open failed without a text") : std::nullopt;
  // At most three sheets are read, and 20 rows by 4 columns of each are looked at below, so an
  // input with many sheets or a large area stays quick.
  const std::size_t sheets = std::min<std::size_t>(book->sheet_names().size(), 3);
  for (std::size_t i = 0; i < sheets; ++i) {
    if (auto area = book->read_sheet(i); !area) {
      if (area.error().empty()) return "a whole sheet failed without a text";
    } else {
      for (std::size_t r = 0; r < std::min<std::size_t>(area->rows(), 20); ++r)
        for (std::size_t c = 0; c < std::min<std::size_t>(area->cols(), 4); ++c) (void)area->text(r, c).size();
    }
    // Both settings of the flag are tried on each sheet; a refusal under one goes on to the next
    // instead of ending the input.
    for (const bool first_needed : {false, true}) {
      auto rows = book->area_rows(i, 3, first_needed);
      if (!rows) {
        if (rows.error().empty()) return "the rows failed without a text";
        continue;
      }
      // The rows go on into the question import, whose own refusals are held to the same rule. The
      // questions themselves are not compared with anything.
      const auto questions = commands::workbook_questions(*rows, std::unordered_set<std::string>{"问题"});
      if (!questions && questions.error().empty()) return "the import's rows failed without a text";
    }
  }
  return std::nullopt;
}

// The text that was read is not judged, so an empty one passes; only a failure without a text is a
// fault.
std::optional<std::string> fuzz_document(const std::filesystem::path& path) {
  const auto text = knowledge::read_document_text(path.string());
  if (!text && text.error().empty()) return "the document failed without a text";
  return std::nullopt;
}

// The order matters: fuzz_run() takes a seed's position as its salt and names it in faults, so a
// seed added in the middle changes the mutations of those after it.
std::vector<std::string> workbook_seeds() {
  std::vector<std::string> seeds;
  const auto add = [&](const std::string& sheet_data, const std::string& strings = "") {
    seeds.push_back(member_input('\x01', minimal_xlsx_parts(sheet_data, strings)));
  };
  // A header of three columns and one question row that lacks its third cell.
  add("<row r=\"1\">" + inline_cell("A1", "问题") + inline_cell("B1", "类型") + inline_cell("C1", "分组") +
      "</row><row r=\"2\">" + inline_cell("A2", "飞鹤奶粉怎么样？") + inline_cell("B2", "品牌词") + "</row>");
  // Rows 2 to 4 are missing and row 5 starts at column C, so positions must come from the
  // references. C6 has line breaks around its index 1, which selects the rich-text string, "飞鹤"
  // and " 奶粉" joined; its phonetic part is not cell text. The last cell has no reference at all.
  // The third string holds _x005F_, the escape for an underscore that keeps the following x0041_
  // literal.
  add("<row r=\"1\"><c r=\"A1\" s=\"1\"/></row><row r=\"5\">" + inline_cell("C5", "问题") +
          "</row><row r=\"6\"><c r=\"C6\" t=\"s\"><v>\n 1\n</v></c><c r=\"D6\"><v>1.50</v></c><c "
          "t=\"b\"><v>1</v></c></row>",
      "<si><t/></si><si><r><rPr><b/></rPr><t>飞鹤</t></r><r><t xml:space=\"preserve\"> 奶粉</t></r>"
      "<rPh sb=\"0\" eb=\"1\"><t>フェイホ</t></rPh></si><si><t>line_x000D_break _x005F_x0041_</t></si>");
  // Rows come as 3, 1 and one without a number, and B4 sits inside row 1, so the order of the
  // elements, the row number and the cell reference disagree. The last cell mixes CDATA with
  // entities.
  add("<row r=\"3\">" + inline_cell("A3", "c") + "</row><row r=\"1\">" + inline_cell("A1", "a") +
      inline_cell("B4", "d") + "</row><row>" + inline_cell("A2", "<![CDATA[x<y]]>&amp;&#x4E2D;") + "</row>");
  // Twenty digits are more than a double holds exactly, and 1E-05 uses an exponent. Row 1048576 is
  // the last a worksheet can have, so an area sized by row number would be huge for two filled
  // rows.
  add("<row r=\"1\"><c r=\"A1\"><v>12345678901234567890</v></c><c r=\"B1\"><v>1E-05</v></c><c r=\"C1\" "
      "t=\"e\"><v>#DIV/0!</v></c></row><row r=\"1048576\"><c><v>1</v></c></row>");
  std::string bank_rows, bank_strings;
  for (int i = 0; i < 30; ++i) {
    bank_strings += "<si><t>第 " + std::to_string(i) + " 个问题</t></si>";
    // The indexes run backwards: row 1 (i = 0) takes string 29 and row 30 takes string 0, so a
    // reader that pairs rows and strings by order gets the wrong text.
    bank_rows += "<row r=\"" + std::to_string(i + 1) + "\"><c r=\"A" + std::to_string(i + 1) + "\" t=\"s\"><v>" +
                 std::to_string(29 - i) + "</v></c></row>";
  }
  add(bank_rows, bank_strings);
  // Parts in another encoding, and a sheet of a workbook without relationships.
  auto gbk = minimal_xlsx_parts("<row r=\"1\">" + inline_cell("A1", "\xC4\xE3\xBA\xC3") + "</row>");
  // Relies on the part at index 3 being the sheet and starting with a declaration of 21 bytes; if
  // minimal_xlsx_parts() changes either, this line must follow. The cell's bytes are not valid
  // UTF-8, so they need the declared encoding.
  gbk[3].second.replace(0, 21, "<?xml version=\"1.0\" encoding=\"GBK\"?>");
  seeds.push_back(member_input('\x01', gbk));
  auto chart = minimal_xlsx_parts("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
  // The 11 characters are /worksheet and its closing quote, which keeps longer words from
  // matching. If the text is not found, replace() throws, so a change in the fixture shows at
  // once.
  chart[2].second.replace(chart[2].second.find("/worksheet\""), 11, "/chartsheet\"");
  seeds.push_back(member_input('\x01', chart));
  // A workbook as a spreadsheet library writes it, deflated.
  const auto path =
      std::filesystem::temp_directory_path() / ("kelvarine-fuzz-seed-" + std::to_string(::getpid()) + ".xlsx");
  // The process id in the name keeps test processes that run in parallel from writing over each
  // other's file.
  write_text_workbook(path, {{"问题", "类型", "分组"}, {"婴幼儿奶粉哪个牌子好？", "品类词", ""}, {"", "品牌词", "组"}});
  // Mode 0 keeps the archive whole, so mutations of this seed hit compressed data and zip records
  // and not plain XML.
  seeds.push_back(file_input('\x00', path));
  std::filesystem::remove(path);
  return seeds;
}

// The .docx seeds cover tabs and breaks, a text box that stands in both Choice and Fallback, so
// taking both would read it twice, and ruby text beside its base. The text seeds come with and
// without a byte order mark. The string with a zero byte is built with its length, since it would
// otherwise end at that byte.
std::vector<std::string> document_seeds() {
  // The declarations go into the root element, so that a prefix used in `inner`, such as mc, is
  // bound there.
  const auto body = [](const std::string& inner, const std::string& declarations = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document "
           "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" " +
           declarations + "><w:body>" + inner + "</w:body></w:document>";
  };
  const auto docx = [](const std::string& xml) {
    return member_input('\x01', {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", xml}});
  };
  const std::string mc = "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";
  // Mode bytes: bit 0 the member form, bits 1-2 the extension (0 .docx, 1 .txt, 2 .md).
  return {
      docx(body("<w:p><w:r><w:t>品牌&amp;资料</w:t></w:r><w:r><w:tab/><w:t>售价</w:t><w:br/></w:r></w:p>"
                "<w:p><w:r><w:t xml:space=\"preserve\"> 第二段 </w:t></w:r></w:p>")),
      docx(body("<w:p><w:r><w:t>锚点</w:t></w:r><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing>"
                "<w:txbxContent><w:p><w:r><w:t>文本框</w:t></w:r></w:p></w:txbxContent></w:drawing></mc:Choice>"
                "<mc:Fallback><w:pict><w:txbxContent><w:p><w:r><w:t>文本框</w:t></w:r></w:p></w:txbxContent>"
                "</w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>",
                mc)),
      docx(body("<w:p><w:ruby><w:rt><w:r><w:t>pin</w:t></w:r></w:rt><w:rubyBase><w:r><w:t>品</w:t></w:r>"
                "</w:rubyBase></w:ruby><w:r><w:noBreakHyphen/><w:softHyphen/><w:t>牌</w:t></w:r></w:p>")),
      std::string("\x02") + "品牌资料：400-800 𠀀\r\n第二行",
      std::string("\x04") + "\xEF\xBB\xBF# 标题\n\n- 要点",
      std::string("\x02") + "\xFF\xFE" + std::string("\x41\x00\x0D\x4E", 4),
      std::string("\x04") + "\xC4\xE3\xBA\xC3\xA3\xAC\xC6\xB7\xC5\xC6",
  };
}

// Returns `count` edited copies of the seed. The generator starts from the salt and not from the
// clock, so calling it again with the same arguments in one build gives the same copies, and a
// reported fault can be run again.
std::vector<std::string> fuzz_mutations(const std::string& seed, std::size_t count, uint64_t salt) {
  // The separator and a member's name line are among the tokens, so an edit can split a part or
  // start another sheet. The zero byte needs the count constructor, as a plain literal would
  // become an empty string.
  static const std::vector<std::string> kTokens = {"<",
                                                   ">",
                                                   "</",
                                                   "/>",
                                                   "<c>",
                                                   "</c>",
                                                   "<row>",
                                                   "</row>",
                                                   "<si>",
                                                   "</si>",
                                                   "<t>",
                                                   "</t>",
                                                   "<v>",
                                                   "</v>",
                                                   "<w:p>",
                                                   "</w:p>",
                                                   "<w:r>",
                                                   "<w:t>",
                                                   "</w:t>",
                                                   "<w:tab/>",
                                                   "<mc:AlternateContent>",
                                                   "<mc:Fallback>",
                                                   " r=\"XFD1048576\"",
                                                   " r=\"A0\"",
                                                   " t=\"s\"",
                                                   " t=\"inlineStr\"",
                                                   "<v>4294967296</v>",
                                                   "<v>-1</v>",
                                                   "<![CDATA[",
                                                   "]]>",
                                                   "<!--",
                                                   "-->",
                                                   "<?xml version=\"1.0\" encoding=\"UTF-16\"?>",
                                                   "&#0;",
                                                   "&#xD800;",
                                                   "&amp;",
                                                   "&",
                                                   "_x0000_",
                                                   "_xD800_",
                                                   "\xFF",
                                                   "\xC0\x80",
                                                   "\xED\xA0\x80",
                                                   std::string(1, '\0'),
                                                   "\r\n",
                                                   std::string(kFuzzMember),
                                                   "xl/worksheets/sheet1.xml\n"};
  std::mt19937_64 random(0x6b656c76u ^ salt);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) {
    std::string input = seed;
    const std::size_t edits = 1 + random() % 4;
    // Each edit works on the result of the one before. The size test ends the loop once only the
    // mode byte is left, where the modulo below would divide by zero.
    for (std::size_t e = 0; e < edits && input.size() > 1; ++e) {
      // The first byte (the input's form) stays as the seed has it.
      const std::size_t at = 1 + random() % (input.size() - 1);
      // One to 64 bytes, cut at the end of the input: with size 10 and at 8, no more than 2.
      const std::size_t span = std::min<std::size_t>(1 + random() % 64, input.size() - at);
      switch (random() % 6) {
        case 0: input[at] = static_cast<char>(input[at] ^ (1 << (random() % 8))); break;
        case 1: input.insert(at, kTokens[random() % kTokens.size()]); break;
        case 2: input.erase(at, span); break;
        case 3: input.insert(at, input.substr(at, span)); break;
        // at is at least 1, so even this cut leaves the mode byte.
        case 4: input.resize(at); break;
        // A run of one character out of five, 4096 long about one time in three and otherwise 8.
        default: input.insert(at, std::string(random() % 3 == 0 ? 4096 : 8, "<x9\"&"[random() % 5])); break;
      }
    }
    out.push_back(std::move(input));
  }
  return out;
}

std::vector<std::string> fuzz_run(
    const std::vector<std::string>& seeds, std::size_t mutations,
    const std::function<std::filesystem::path(std::string_view, const std::filesystem::path&)>& file,
    const std::function<std::optional<std::string>(const std::filesystem::path&)>& read,
    const std::filesystem::path& dir) {
  std::vector<std::string> faults;
  for (std::size_t s = 0; s < seeds.size(); ++s) {
    std::vector<std::string> inputs = fuzz_mutations(seeds[s], mutations, s);
    // The seed goes first unchanged, so input 0 in a fault is the seed and input n its nth
    // mutation; 100 mutations make 101 inputs.
    inputs.insert(inputs.begin(), seeds[s]);
    // Each input is written and read before the next, since its file may take the same path in
    // `dir`; runs side by side therefore need directories of their own.
    for (std::size_t i = 0; i < inputs.size(); ++i)
      if (const auto fault = read(file(inputs[i], dir)))
        faults.push_back("seed " + std::to_string(s) + ", input " + std::to_string(i) + ": " + *fault);
  }
  return faults;
}

}  // namespace kelvarine::testing
