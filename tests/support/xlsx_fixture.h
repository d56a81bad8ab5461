#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kelvarine::testing {

// Writes a zip archive of the given (name, content) parts, deflated.
void write_zip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& parts);

// The parts of a minimal workbook with one worksheet whose <sheetData> is
// `sheet_data`, and a shared-string table when `shared_strings` is not empty
// (the inner XML of <sst>).
std::vector<std::pair<std::string, std::string>> minimal_xlsx_parts(const std::string& sheet_data,
                                                                    const std::string& shared_strings = "");

// Writes a workbook of one worksheet named "Sheet1" holding the given texts,
// row by row from A1 (an empty text leaves its cell empty).
void write_text_workbook(const std::filesystem::path& path, const std::vector<std::vector<std::string>>& rows);

// A compound file (the container of old .xls files and of password protected
// workbooks) whose one directory sector lists streams of the given names.
std::string compound_file(const std::vector<std::string>& names);

}  // namespace kelvarine::testing
