#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "support/error_texts.h"
#include "support/result.h"
#include "support/runtime.h"

// The text of a brand document the user picked for a knowledge generation:
// plain text, Markdown, or the paragraphs of a Word (.docx) document.
namespace kelvarine::knowledge {

// Files above this size are refused before anything is read.
inline constexpr std::uintmax_t kDocumentMaxBytes = 10ull * 1024 * 1024;
// The body of a .docx is read only up to this size once decompressed, so that
// a small archive cannot expand into all of memory.
inline constexpr std::uint64_t kDocxBodyMaxBytes = 32ull * 1024 * 1024;

// What a .docx saved with a password fails with.
inline constexpr std::string_view kDocxEncrypted = "文档解析失败：文档已加密，请取消密码保护后再上传";
// What a .docx fails with whose archive is cut short or whose body does not
// inflate or pass its checksum.
inline constexpr std::string_view kDocxDamaged = "文档解析失败：文档已损坏或不完整，请重新保存后再上传";

// What a read stopped by its CancelToken fails with.
inline constexpr std::string_view kReadCancelled = error_texts::kDocumentReadCancelled;

// The document's text, or the user's error text. The path is used as given.
// With a token, the read of a .docx stops at its next step (a chunk of the
// archive, a few thousand runs) once the token is cancelled.
Result<std::string> read_document_text(const std::string& path, const CancelToken* cancel = nullptr);

// The paragraph text of a "word/document.xml": run texts joined, one line
// break between paragraphs that have text, the five XML entities decoded. A
// tab gives a tab and a line break element a line break where text stands on
// both sides of it within a paragraph; a non-breaking hyphen gives "-", a
// soft hyphen nothing, and a phonetic guide only its base text. Of a shape
// stored twice (a choice and a fallback, the markup-compatibility namespace
// under whatever prefix) the choice is read; a text box's paragraphs follow the
// paragraph that anchors it as lines of their own. Linear in the length of
// the XML.
std::string docx_xml_text(std::string_view xml);
Result<std::string> docx_xml_text(std::string_view xml, const CancelToken* cancel);

}  // namespace kelvarine::knowledge
