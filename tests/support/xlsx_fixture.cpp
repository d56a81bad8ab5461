/*
 * Builds spreadsheet files for tests in three ways: zip parts packed with libzip, workbooks
 * written with libxlsxwriter, and a bare compound file assembled in memory. The list from
 * minimal_xlsx_parts has the shape write_zip takes, so a caller can alter parts in between.
 */
#include "support/xlsx_fixture.h"

#include <xlsxwriter.h>
#include <zip.h>

#include <cstring>
#include <stdexcept>

namespace kelvarine::testing {

void write_zip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& parts) {
  int code = 0;
  // ZIP_TRUNCATE drops whatever an existing file held.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) throw std::runtime_error("zip_open");
  for (const auto& [name, content] : parts) {
    // The final 0 leaves ownership of the bytes with `parts`; libzip will not free them.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      // The archive owns a source only once zip_file_add succeeds, so after a failure it is freed
      // here.
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("zip_file_add");
    }
  }
  // The buffers are read here, while `parts` is still alive.
  if (zip_close(archive) != 0) {
    // A failed zip_close leaves the archive open, so it still needs releasing.
    zip_discard(archive);
    throw std::runtime_error("zip_close");
  }
}

// Both arguments are inserted unescaped, so they must already be well-formed XML.
std::vector<std::pair<std::string, std::string>> minimal_xlsx_parts(const std::string& sheet_data,
                                                                    const std::string& shared_strings) {
  const std::string ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  std::vector<std::pair<std::string, std::string>> parts = {
      {"_rels/.rels",
       "<?xml version=\"1.0\"?><Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
           ns + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml",
       "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
       "xmlns:r=\"" +
           ns + "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<?xml version=\"1.0\"?><Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
           ns + "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + ns +
           "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml",
       "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
       "<sheetData>" +
           sheet_data + "</sheetData></worksheet>"},
  };
  if (!shared_strings.empty()) {
    parts.emplace_back(
        "xl/sharedStrings.xml",
        "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
            shared_strings + "</sst>");
  }
  return parts;
}

void write_text_workbook(const std::filesystem::path& path, const std::vector<std::vector<std::string>>& rows) {
  lxw_workbook* workbook = workbook_new(path.c_str());
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Sheet1");
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (rows[r][c].empty()) continue;
      // Indexes count from zero: rows[1][2] becomes cell C2.
      worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), rows[r][c].c_str(), nullptr);
    }
  }
  // The file is written on closing, so an unwritable path shows up here.
  if (workbook_close(workbook) != LXW_NO_ERROR) throw std::runtime_error("workbook_close");
}

std::string compound_file(const std::vector<std::string>& names) {
  // A 512-byte header followed by one sector, the directory.
  std::string file(1024, '\0');
  const unsigned char magic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(file.data(), magic, sizeof magic);
  file[0x1E] = 9;  // 512-byte sectors
  std::vector<std::string> entries = {"Root Entry"};
  entries.insert(entries.end(), names.begin(), names.end());
  // The sector holds four 128-byte entries, root included, so names after the third are left out.
  for (std::size_t e = 0; e < entries.size() && e < 4; ++e) {
    const std::size_t at = 512 + 128 * e;
    // Writes UTF-16LE by leaving every second byte zero, so names must be ASCII and at most 31
    // characters to fit the 64-byte field with their terminator.
    for (std::size_t i = 0; i < entries[e].size(); ++i) file[at + 2 * i] = entries[e][i];
    // The length is in bytes with the terminator: "Root Entry" has 10 characters, giving 22.
    file[at + 64] = static_cast<char>(2 * (entries[e].size() + 1));
    // Type 5 marks the root storage, 2 a stream.
    file[at + 66] = e == 0 ? 5 : 2;
  }
  return file;
}

}  // namespace kelvarine::testing
