#pragma once
#include <filesystem>

namespace kelvarine::office_file {

// What a file that does not open as a zip archive is, as far as an office
// document goes: .xlsx and .docx files are zip archives, but one saved with a
// password is an OLE compound file holding the encrypted archive as its stream
// "EncryptedPackage", an old .xls or .doc is a compound file without it, and an
// archive whose end was cut off still begins like one.
enum class NotZipKind { Encrypted, OldFormat, CutShort, Other };

NotZipKind classify_not_zip(const std::filesystem::path& path);

// Whether a compound file holds a stream named "EncryptedPackage".
bool compound_file_is_encrypted(const std::filesystem::path& path);

}  // namespace kelvarine::office_file
