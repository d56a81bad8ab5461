#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"

// The text of a brand document the user picked for a knowledge generation:
// plain text, Markdown, or the paragraphs of a Word (.docx) document.
namespace kelvarine::knowledge {

// Files above this size are refused before anything is read.
inline constexpr std::uintmax_t kDocumentMaxBytes = 10ull * 1024 * 1024;
// The body of a .docx is read only up to this size once decompressed, so that
// a small archive cannot expand into all of memory.
inline constexpr std::uint64_t kDocxBodyMaxBytes = 32ull * 1024 * 1024;

// The document's text, or the user's error text. The path is used as given.
Result<std::string> read_document_text(const std::string& path);

// The paragraph text of a "word/document.xml": run texts joined, one line
// break between paragraphs that have text, the five XML entities decoded.
std::string docx_xml_text(std::string_view xml);

}  // namespace kelvarine::knowledge
