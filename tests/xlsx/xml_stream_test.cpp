#include "xlsx/xml_stream.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "support/temp_dir.h"
#include "support/xlsx_fixture.h"
#include "xlsx/reader.h"

// The streaming reader against the tree reader the rest of the program uses
// (pugixml, white space kept only as an element's single child): random
// documents read in random pieces must give every element the same direct
// text, whatever the size of each read and wherever a read ends (inside a tag,
// a character reference, a UTF-8 sequence, just before a comment).

namespace kelvarine::xlsx {
namespace {

using testing::minimal_xlsx_parts;
using testing::TempDir;
using testing::write_zip;

// Small random choices, the same on every run.
class Dice {
 public:
  explicit Dice(uint32_t seed) : rng_(seed) {}
  std::size_t below(std::size_t n) { return rng_() % n; }
  bool chance(unsigned percent) { return below(100) < percent; }
  std::string one_of(std::initializer_list<std::string_view> choices) {
    return std::string(choices.begin()[below(choices.size())]);
  }
  std::string one_of(const std::vector<std::string_view>& choices) {
    return std::string(choices[below(choices.size())]);
  }

 private:
  std::mt19937 rng_;
};

const std::vector<std::string_view> kBlanks = {" ", "\t", "\n", "\r\n", "\r", "  \n  "};
// Written character data that is not white space: multi-byte UTF-8, character
// references (some of which stand for white space), entities the readers do
// not know, and ampersands and brackets that are not markup.
const std::vector<std::string_view> kWords = {
    "a",     "问题",  "é",      "😀",      "x y",    ">",        "]]>",      "]]",        "\xe3\x80\x80",
    "&#10;", "&#32;", "&#x20;", "&#9;",   "&#13;",  "&#x4E2D;", "&#20013;", "&#x1F600;", "&lt;",
    "&gt;",  "&amp;", "&quot;", "&apos;", "&nbsp;", "& ",       "&#x;",     "&amp",      "&#12a;",
};

// A run of character data; half of them white space only, as between tags.
std::string character_data(Dice& dice) {
  std::string out;
  const bool blank = dice.chance(50);
  const std::size_t pieces = 1 + dice.below(4);
  for (std::size_t i = 0; i < pieces; ++i) out += blank || dice.chance(30) ? dice.one_of(kBlanks) : dice.one_of(kWords);
  return out;
}

// Markup that holds no element: a comment, a processing instruction or CDATA.
std::string other_markup(Dice& dice, bool cdata_allowed) {
  switch (dice.below(cdata_allowed ? 3 : 2)) {
    case 0: return "<!--" + dice.one_of({"", " c ", "-", "a>b", "问题", " <t> ", "\r\n"}) + "-->";
    case 1:
      return "<?" + dice.one_of({"pi", "mso-application", "x"}) + dice.one_of({"", " d", "?", " 问 ", " a>b"}) + "?>";
    default:
      return "<![CDATA[" + dice.one_of({"", " ", "x<y", "]", "]]", "a]]b", "\r\n", "&amp;", "问题", "\n \t"}) + "]]>";
  }
}

std::string attributes(Dice& dice) {
  std::string out;
  for (const std::string name : {"r", "t", "x:s"}) {
    if (!dice.chance(30)) continue;
    const char quote = dice.chance(50) ? '"' : '\'';
    std::string value;
    for (std::size_t i = dice.below(4); i > 0; --i)
      value += dice.one_of({"1", "A1", "问", "&amp;", "&#10;", "&#x9;", "\t", "\r\n", "\n", " ", ">", "&lt;"});
    value += quote == '"' ? "'" : "\"";
    out += dice.one_of({" ", "\n", "\t "}) + name + dice.one_of({"=", " = "}) + quote + value + quote;
  }
  return out;
}

// The content of an element: text runs, other markup and child elements.
std::string content(Dice& dice, int depth) {
  std::string out;
  for (std::size_t items = dice.below(6); items > 0; --items) {
    const std::size_t kind = dice.below(10);
    if (kind < 5) {
      out += character_data(dice);
    } else if (kind < 8 || depth >= 5) {
      out += other_markup(dice, true);
    } else {
      const std::string name = dice.one_of({"t", "v", "r", "x:t", "rPh", "is", "a"});
      if (dice.chance(20)) {
        out += "<" + name + attributes(dice) + dice.one_of({"/>", " />"});
      } else {
        out += "<" + name + attributes(dice) + ">" + content(dice, depth + 1) + "</" + name +
               dice.one_of({">", ">", " >"});
      }
    }
  }
  return out;
}

// A document; a `long` one runs over several reads of the largest size.
std::string document(Dice& dice, bool long_one) {
  std::string out;
  if (dice.chance(50)) out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
  if (dice.chance(20)) out += dice.one_of({"\n", "\r\n"});
  if (dice.chance(10)) out += dice.one_of({"<!DOCTYPE doc>", "<!DOCTYPE doc [<!ELEMENT doc ANY>]>"});
  if (dice.chance(30)) out += other_markup(dice, false);
  out += "<doc" + attributes(dice) + ">" + content(dice, 1);
  while (long_one && out.size() < 70'000) out += content(dice, 1);
  out += "</doc>";
  if (dice.chance(30)) out += dice.one_of({"\n", " "}) + other_markup(dice, false);
  return out;
}

// One line per element in document order: depth, local name, the attributes
// this reader asks for, then the direct text.
std::string element_head(std::size_t depth, std::string_view name, const std::map<std::string, std::string>& attrs) {
  std::string line = fmt::format("{} {}", depth, name);
  for (const auto& [n, v] : attrs) line += fmt::format(" {}={:?}", n, v);
  return line;
}

std::string text_tail(std::string_view text) { return fmt::format(" text={:?}", text); }

const char* const kAttributeNames[] = {"r", "t", "x:s"};

std::string_view local(std::string_view name) {
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// What the tree reader gives: character data and CDATA children joined.
void tree_lines(const pugi::xml_node& node, std::size_t depth, std::vector<std::string>& out) {
  std::map<std::string, std::string> attrs;
  for (const char* name : kAttributeNames)
    if (const auto a = node.attribute(name); a) attrs[name] = a.value();
  std::string text;
  for (const pugi::xml_node child : node.children())
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  out.push_back(element_head(depth, local(node.name()), attrs) + text_tail(text));
  for (const pugi::xml_node child : node.children())
    if (child.type() == pugi::node_element) tree_lines(child, depth + 1, out);
}

std::vector<std::string> tree_reading(const std::string& doc) {
  pugi::xml_document tree;
  const auto parsed =
      tree.load_buffer(doc.data(), doc.size(), pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_utf8);
  EXPECT_TRUE(parsed) << parsed.description() << " at " << parsed.offset;
  std::vector<std::string> out;
  if (parsed) tree_lines(tree.document_element(), 1, out);
  return out;
}

// How one document is cut into reads.
enum class Reads { single_bytes, few_bytes, any_size, edges, whole };
const char* const kReadNames[] = {"single bytes", "1 to 7 bytes", "1 byte to 64 KiB",
                                  "1, 2, 3 bytes or 64 KiB less 1 or 64 KiB", "64 KiB"};

XmlStream::Source pieces(const std::string& doc, Reads reads, Dice& dice) {
  auto at = std::make_shared<std::size_t>(0);
  return [&doc, reads, &dice, at](char* out, std::size_t capacity) -> Result<std::size_t> {
    std::size_t n = capacity;
    switch (reads) {
      case Reads::single_bytes: n = 1; break;
      case Reads::few_bytes: n = 1 + dice.below(7); break;
      case Reads::any_size: n = 1 + dice.below(capacity); break;
      case Reads::edges: n = std::vector<std::size_t>{1, 2, 3, capacity - 1, capacity}[dice.below(5)]; break;
      case Reads::whole: break;
    }
    n = std::min(n, doc.size() - *at);
    std::copy_n(doc.data() + *at, n, out);
    *at += n;
    return n;
  };
}

// What the streaming reader gives, the direct text of each element taken as
// the workbook reader takes a cell's.
std::vector<std::string> stream_reading(const std::string& doc, Reads reads, Dice& dice) {
  XmlStream xml("doc.xml", pieces(doc, reads, dice));
  struct Open {
    std::size_t line;
    DirectText text;
  };
  std::vector<Open> open;
  std::vector<std::string> lines;
  for (;;) {
    const auto event = xml.next();
    if (!event) {
      ADD_FAILURE() << event.error();
      return lines;
    }
    if (*event == XmlStream::Event::done) return lines;
    if (*event == XmlStream::Event::start) {
      if (!open.empty()) open.back().text.add(*event, xml);
      std::map<std::string, std::string> attrs;
      for (const char* name : kAttributeNames)
        if (const auto a = xml.attribute(name); a) attrs[name] = std::string(*a);
      lines.push_back(element_head(xml.depth(), xml.local_name(), attrs));
      open.push_back({lines.size() - 1, DirectText()});
    } else if (*event == XmlStream::Event::end) {
      open.back().text.add(*event, xml);
      lines[open.back().line] += text_tail(open.back().text.out());
      open.pop_back();
    } else if (!open.empty()) {
      open.back().text.add(*event, xml);
    }
  }
}

std::string shown(const std::string& doc) { return fmt::format("{:?}", doc); }

TEST(XmlStreamDifferential, ElementTextsMatchTheTreeReaderWhateverTheReadSizes) {
  Dice dice(20261217);
  constexpr Reads kReads[] = {Reads::single_bytes, Reads::few_bytes, Reads::any_size, Reads::edges, Reads::whole};
  std::size_t differing = 0;
  for (int n = 0; n < 3000; ++n) {
    const Reads reads = kReads[n % std::size(kReads)];
    const std::string doc = document(dice, n % 100 == 2 || n % 100 == 4);
    const std::vector<std::string> expected = tree_reading(doc);
    const std::vector<std::string> got = stream_reading(doc, reads, dice);
    if (got == expected) continue;
    if (++differing > 3) continue;  // the first few are enough to see the fault
    ADD_FAILURE() << "document " << n << " read in pieces of " << kReadNames[static_cast<int>(reads)] << ": "
                  << shown(doc) << "\n  tree:   " << ::testing::PrintToString(expected)
                  << "\n  stream: " << ::testing::PrintToString(got);
  }
  EXPECT_EQ(differing, 0u);
}

// The same comparison for cell texts read from a workbook, where reads are
// the archive's 64 KiB: a comment of the right length in front of the rows
// moves the end of the first read to a chosen byte of the cells.
std::string cell_text_markup(Dice& dice, const std::string& element) {
  std::string out = "<" + element + (dice.chance(30) ? " xml:space=\"preserve\"" : "") + ">";
  for (std::size_t items = dice.below(5); items > 0; --items)
    out += dice.chance(60) ? character_data(dice) : other_markup(dice, true);
  return out + "</" + element + ">";
}

std::string between(Dice& dice) {
  std::string out;
  for (std::size_t items = dice.below(3); items > 0; --items)
    out += dice.chance(50) ? dice.one_of(kBlanks) : other_markup(dice, false);
  return out;
}

// A shared string as a program writes it: one <t>, or runs, with phonetic
// guides that are not part of its text.
std::string shared_string(Dice& dice) {
  std::string out = "<si>";
  if (dice.chance(60)) {
    out += cell_text_markup(dice, "t");
  } else {
    for (std::size_t parts = 1 + dice.below(3); parts > 0; --parts)
      out += dice.chance(80) ? "<r>" + between(dice) + cell_text_markup(dice, "t") + "</r>"
                             : "<rPh sb=\"0\" eb=\"1\">" + cell_text_markup(dice, "t") + "</rPh>";
  }
  return out + between(dice) + "</si>";
}

// Rows of random cells; the shared strings they name are added to `strings`.
std::string sheet_cells(Dice& dice, std::vector<std::string>& strings) {
  std::string out;
  const std::size_t rows = 1 + dice.below(4);
  for (std::size_t r = 1; r <= rows; ++r) {
    out += "<row r=\"" + std::to_string(r) + "\">" + between(dice);
    const std::size_t cols = 1 + dice.below(4);
    for (std::size_t c = 0; c < cols; ++c) {
      const std::string ref = std::string(1, static_cast<char>('A' + c)) + std::to_string(r);
      switch (dice.below(4)) {
        case 0: {
          out += "<c r=\"" + ref + "\" t=\"inlineStr\"><is>" + between(dice);
          for (std::size_t parts = 1 + dice.below(3); parts > 0; --parts) {
            const std::size_t kind = dice.below(3);
            if (kind == 0)
              out += cell_text_markup(dice, "t");
            else if (kind == 1)
              out += "<r><rPr><b/></rPr>" + between(dice) + cell_text_markup(dice, "t") + "</r>";
            else
              out += "<rPh sb=\"0\" eb=\"1\">" + cell_text_markup(dice, "t") + "</rPh>";
            out += between(dice);
          }
          out += "</is></c>";
          break;
        }
        case 1:
          out += "<c r=\"" + ref + "\" t=\"str\"><f>A1</f>" + between(dice) + cell_text_markup(dice, "v") + "</c>";
          break;
        case 2:
          out += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(strings.size()) + "</v></c>";
          strings.push_back(shared_string(dice));
          break;
        default: out += "<c r=\"" + ref + "\" t=\"e\">" + cell_text_markup(dice, "v") + between(dice) + "</c>"; break;
      }
      out += between(dice);
    }
    out += "</row>";
  }
  return out;
}

std::string node_text(const pugi::xml_node& node) {
  std::string out;
  for (const pugi::xml_node child : node.children())
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) out += child.value();
  return out;
}

// The shared strings' texts, read with the tree reader.
std::vector<std::string> tree_strings(const std::vector<std::string>& strings) {
  std::vector<std::string> out;
  for (const std::string& si : strings) {
    pugi::xml_document tree;
    EXPECT_TRUE(tree.load_buffer(si.data(), si.size(), pugi::parse_default | pugi::parse_ws_pcdata_single,
                                 pugi::encoding_utf8));
    std::string text;
    for (const pugi::xml_node part : tree.document_element().children()) {
      if (std::string_view(part.name()) == "t") text += node_text(part);
      if (std::string_view(part.name()) == "r") text += node_text(part.child("t"));
    }
    out.push_back(text);
  }
  return out;
}

// The cells (by reference) that hold a value, read with the tree reader.
std::map<std::string, std::string> tree_cells(const std::string& sheet, const std::vector<std::string>& strings) {
  const std::vector<std::string> texts = tree_strings(strings);
  pugi::xml_document tree;
  const auto parsed = tree.load_buffer(sheet.data(), sheet.size(), pugi::parse_default | pugi::parse_ws_pcdata_single,
                                       pugi::encoding_utf8);
  EXPECT_TRUE(parsed) << parsed.description() << " at " << parsed.offset;
  std::map<std::string, std::string> out;
  for (const pugi::xml_node row : tree.document_element().child("sheetData").children("row")) {
    for (const pugi::xml_node c : row.children("c")) {
      std::string text;
      if (std::string_view(c.attribute("t").value()) == "inlineStr") {
        for (const pugi::xml_node part : c.child("is").children()) {
          if (std::string_view(part.name()) == "t") text += node_text(part);
          if (std::string_view(part.name()) == "r") text += node_text(part.child("t"));
        }
      } else if (std::string_view(c.attribute("t").value()) == "s") {
        text = texts.at(std::stoul(node_text(c.child("v"))));
      } else {
        text = node_text(c.child("v"));
      }
      if (!text.empty()) out[c.attribute("r").value()] = text;
    }
  }
  return out;
}

std::map<std::string, std::string> workbook_cells(const std::filesystem::path& path) {
  std::map<std::string, std::string> out;
  auto book = Workbook::open(path);
  EXPECT_TRUE(book) << book.error();
  if (!book) return out;
  auto area = book->read_sheet(0);
  EXPECT_TRUE(area) << area.error();
  if (!area) return out;
  for (std::size_t r = 0; r < area->rows(); ++r)
    for (std::size_t c = 0; c < area->cols(); ++c)
      if (!area->text(r, c).empty())
        out[std::string(1, static_cast<char>('A' + area->first_col() + c)) +
            std::to_string(area->first_row() + r + 1)] = area->text(r, c);
  return out;
}

TEST(XmlStreamDifferential, CellTextsMatchTheTreeReaderWhereverTheFirstReadEnds) {
  Dice dice(1217);
  TempDir dir;
  const std::string sheet_part = "xl/worksheets/sheet1.xml";
  std::size_t differing = 0;
  for (int n = 0; n < 300; ++n) {
    std::vector<std::string> strings;
    const std::string cells = sheet_cells(dice, strings);
    // The end of the read falls on a '<', right after one, or anywhere.
    std::vector<std::size_t> lts;
    for (std::size_t i = 0; i < cells.size(); ++i)
      if (cells[i] == '<') lts.push_back(i);
    std::size_t cut = dice.below(cells.size());
    if (n % 3 == 0) cut = lts[dice.below(lts.size())];
    if (n % 3 == 1) cut = lts[dice.below(lts.size())] + 1;

    std::string shared;
    for (const std::string& si : strings) shared += si;
    auto parts = minimal_xlsx_parts("\x01", shared);
    std::string& sheet =
        std::find_if(parts.begin(), parts.end(), [&](const auto& p) { return p.first == sheet_part; })->second;
    const std::size_t at = sheet.find('\x01');
    const std::size_t padding = 64 * 1024 - at - cut - 7;
    sheet.replace(at, 1, "<!--" + std::string(padding, '.') + "-->" + cells);

    const auto path = dir.path() / fmt::format("book{}.xlsx", n);
    write_zip(path, parts);
    const auto expected = tree_cells(sheet, strings);
    const auto got = workbook_cells(path);
    std::filesystem::remove(path);
    if (got == expected) continue;
    if (++differing > 3) continue;
    ADD_FAILURE() << "sheet " << n << ", first read ending before byte " << cut << " of " << shown(cells)
                  << "\n  tree:     " << ::testing::PrintToString(expected)
                  << "\n  workbook: " << ::testing::PrintToString(got);
  }
  EXPECT_EQ(differing, 0u);
}

// A document handed over in reads of `chunk` bytes, as an archive's parts are.
XmlStream::Source in_reads(std::string doc, std::size_t chunk) {
  auto at = std::make_shared<std::size_t>(0);
  return [doc = std::move(doc), chunk, at](char* out, std::size_t capacity) -> Result<std::size_t> {
    const std::size_t n = std::min({chunk, capacity, doc.size() - *at});
    std::copy_n(doc.data() + *at, n, out);
    *at += n;
    return n;
  };
}

// Every event of a document: "start NAME", "end NAME", "text TEXT" (a run
// joined) and the like.
Result<std::vector<std::string>> events_of(std::string doc, std::size_t chunk = 64 * 1024) {
  XmlStream xml("doc.xml", in_reads(std::move(doc), chunk));
  std::vector<std::string> out;
  for (;;) {
    const auto event = KV_TRY(xml.next());
    switch (event) {
      case XmlStream::Event::done: return out;
      case XmlStream::Event::start: out.push_back(fmt::format("start {}", xml.local_name())); break;
      case XmlStream::Event::end: out.push_back(fmt::format("end {}", xml.local_name())); break;
      case XmlStream::Event::text:
        // A text run may come in pieces, wherever the reads end.
        if (!out.empty() && out.back().starts_with("text "))
          out.back() += xml.text();
        else
          out.push_back(fmt::format("text {}", xml.text()));
        break;
      case XmlStream::Event::cdata: out.push_back(fmt::format("cdata {}", xml.text())); break;
      case XmlStream::Event::skipped: out.push_back("skipped"); break;
    }
  }
}

TEST(XmlStream, EndEventsTellTheirElementsName) {
  struct Case {
    std::string doc;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"<a/>", {"start a", "end a"}},
      {"<a></a>", {"start a", "end a"}},
      {"<x:a><x:b/></x:a>", {"start a", "start b", "end b", "end a"}},
      {"<root><c>1</c><d><e/></d ></root>",
       {"start root", "start c", "text 1", "end c", "start d", "start e", "end e", "end d", "end root"}},
      {"<长><短>字</短></长>", {"start 长", "start 短", "text 字", "end 短", "end 长"}},
      {"<a><b></b><b/><c/></a>", {"start a", "start b", "end b", "start b", "end b", "start c", "end c", "end a"}},
  };
  for (const auto& c : cases) {
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{64 * 1024}}) {
      const auto got = events_of(c.doc, chunk);
      ASSERT_TRUE(got) << c.doc << ": " << got.error();
      EXPECT_EQ(*got, c.events) << c.doc << " in reads of " << chunk;
    }
  }
}

// A tag may hold megabytes (up to the bound of 16 MiB): read across many reads
// of the source, it gives what it holds, and a fault in it is told as in a
// short one. (How long reading it takes is in the import bench.)
TEST(XmlStream, StartTagsOfMegabytesReadAcrossReads) {
  const std::string value(3u << 20, 'v');
  const std::string spaces(1u << 20, ' ');
  const std::string tag = "<a first=\"" + value + "\"" + spaces + "q='&lt;>\"'" + spaces + "last=\"x\">";
  for (const std::size_t chunk : {std::size_t{4096}, std::size_t{64 * 1024}}) {
    XmlStream xml("doc.xml", in_reads("<root>" + tag + "</a></root>", chunk));
    ASSERT_EQ(xml.next(), XmlStream::Event::start);
    ASSERT_EQ(xml.next(), XmlStream::Event::start) << chunk;
    EXPECT_EQ(xml.local_name(), "a");
    EXPECT_EQ(xml.attribute("first"), value);
    EXPECT_EQ(xml.attribute("q"), "<>\"");
    EXPECT_EQ(xml.attribute("last"), "x");
    ASSERT_EQ(xml.next(), XmlStream::Event::end);
    EXPECT_EQ(xml.local_name(), "a");
  }
  struct Case {
    std::string doc;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"<root><a b=\"" + value + "\" c=d></a></root>", "元素 a 的属性无效"},
      {"<root><a b=\"" + value + "\"" + spaces + "/x></a></root>", "元素 a 的属性无效"},
      {"<root><a b=\"" + value + "\"", "文件在标签中间结束"},
      {"<root><a b=\"" + value + value + value + value + value + value + "\"/></root>", "标签过长"},
  };
  for (const auto& c : cases) {
    const auto got = events_of(c.doc);
    ASSERT_FALSE(got) << c.error;
    EXPECT_NE(got.error().find(c.error), std::string::npos) << got.error();
  }
}

}  // namespace
}  // namespace kelvarine::xlsx
