#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/decode.h"
#include "support/decode_detail.h"

// A plain text file in the encoding it was saved in, or nothing: a reading in
// the wrong encoding gives text in the wrong language, which is worse than
// asking the user to save the file as UTF-8. A reading is taken only when its
// characters are those of its encoding's script, in the places that script's
// text puts them, and no other reading is as good.
namespace kelvarine::decode {

namespace {

// Whether a decode is text: no NUL, no private-use character, no C1 control.
// A file in some other encoding read by the wrong decoder gives them.
bool looks_like_text(std::string_view utf8) {
  for (std::size_t at = 0; at < utf8.size();) {
    const int32_t cp = next_utf8(utf8, at);
    if (cp <= 0 || (cp >= 0x80 && cp <= 0x9F) || (cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000) return false;
  }
  return true;
}

// Whether the well-formed UTF-8 multi-byte characters in `bytes` are at least
// as many as the sequences that are not UTF-8: a UTF-8 file cut inside a
// character or with a stray byte.
bool mostly_utf8(std::string_view bytes) {
  std::size_t characters = 0;
  std::size_t broken = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
    } else if (next_utf8(bytes, at) < 0) {
      ++broken;
    } else {
      ++characters;
    }
  }
  return characters >= broken;
}

// How much of a file the encodings are judged on: enough text to be sure,
// and a 10 MB file is then decided as fast as a note.
constexpr std::size_t kSample = 64 * 1024;

// The characters of a reading that belong to its encoding's script where
// they stand (`fit`), and those that do not (`unfit`); the rest (symbols
// every script uses) count for neither.
struct Evidence {
  std::size_t fit = 0;
  std::size_t unfit = 0;
  std::size_t hangul = 0;  // EUC-KR: syllables
  std::size_t kana = 0;    // Shift_JIS, EUC-JP
};

bool is_ascii_letter(unsigned b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }

unsigned byte_at(std::string_view bytes, std::size_t i) {
  return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u;
}

// A two-byte character glued between ASCII letters on both sides: what a
// Western text's accented letter and the letter after it become when read as
// a Chinese encoding ("Größe" as GBK), and what text in that script does not do.
bool between_letters(std::string_view bytes, std::size_t at, std::size_t length) {
  return at > 0 && is_ascii_letter(byte_at(bytes, at - 1)) && is_ascii_letter(byte_at(bytes, at + length));
}

// Walks the characters of `bytes` in an encoding whose bytes below
// `first_lead` stand alone: `single()` is told of each of those, and
// `character(at, lead, trail)` classifies every other one and returns its
// length in bytes.
template <typename Single, typename Character>
void walk_characters(std::string_view bytes, unsigned first_lead, Single single, Character character) {
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned lead = byte_at(bytes, i);
    if (lead < first_lead) {
      single();
      ++i;
      continue;
    }
    i += character(i, lead, byte_at(bytes, i + 1));
  }
}

void no_single() {}

// GBK and GB18030: the GB2312 punctuation rows, its first level of
// characters (the 3,755 in common use) and the four-byte forms fit; its
// second level and the GBK additions are rare in real text.
Evidence gbk_evidence(std::string_view bytes, std::string_view /*text*/) {
  Evidence e;
  walk_characters(bytes, 0x81, no_single, [&](std::size_t i, unsigned lead, unsigned trail) -> std::size_t {
    if (trail >= 0x30 && trail <= 0x39) {
      // The four-byte form, which no other encoding's text holds (their
      // trail bytes are never digits): characters beyond GBK.
      ++e.fit;
      return 4;
    }
    if (between_letters(bytes, i, 2)) {
      ++e.unfit;
    } else if (lead >= 0xA1 && lead <= 0xA3 && trail >= 0xA1) {
      ++e.fit;
    } else if (lead == 0xA4 || lead == 0xA5) {
      ++e.unfit;  // kana: Japanese text in EUC-JP, which has them where GB2312 has
    } else if (lead >= 0xA6 && lead <= 0xA9) {
      // Greek, Cyrillic, pinyin, box drawing
    } else if (lead >= 0xB0 && lead <= 0xD7 && trail >= 0xA1) {
      ++e.fit;
    } else {
      ++e.unfit;
    }
    return 2;
  });
  return e;
}

// Big5: its punctuation rows and its first level of characters (the 5,401 in
// common use) fit; the second level, the Hong Kong additions and the
// user-defined areas do not.
Evidence big5_evidence(std::string_view bytes, std::string_view /*text*/) {
  Evidence e;
  walk_characters(bytes, 0x80, no_single, [&](std::size_t i, unsigned lead, unsigned trail) -> std::size_t {
    if (between_letters(bytes, i, 2)) {
      ++e.unfit;
    } else if ((lead >= 0xA1 && lead <= 0xC5) || (lead == 0xC6 && trail <= 0x7E)) {
      ++e.fit;
    } else {
      ++e.unfit;
    }
    return 2;
  });
  return e;
}

// EUC-KR: the 2,350 Hangul syllables of KS X 1001 in words of a few syllables
// between spaces fit; Hanja, the rare syllables of the Windows extension and
// the ideographic full stop and full-width forms of Chinese text do not.
Evidence euc_kr_evidence(std::string_view bytes, std::string_view /*text*/) {
  // Korean writes spaces between words; a run of syllables far longer than a
  // word is Chinese text read as Korean.
  constexpr std::size_t kLongestWord = 10;
  Evidence e;
  std::size_t run = 0;
  const auto end_run = [&] {
    if (run > kLongestWord) {
      e.fit -= run;
      e.unfit += run;
    }
    run = 0;
  };
  walk_characters(bytes, 0x80, end_run, [&](std::size_t i, unsigned lead, unsigned trail) -> std::size_t {
    if (lead >= 0xB0 && lead <= 0xC8 && trail >= 0xA1 && !between_letters(bytes, i, 2)) {
      ++e.fit;
      ++e.hangul;
      ++run;
    } else {
      end_run();
      if (lead == 0xA1 && (trail == 0xA2 || trail == 0xA3)) {
        ++e.unfit;  // 、。
      } else if (lead == 0xA3) {
        ++e.unfit;  // full-width forms
      } else if (lead >= 0xA1 && lead <= 0xAF && !between_letters(bytes, i, 2)) {
        // symbols, jamo, Greek, Cyrillic
      } else {
        ++e.unfit;
      }
    }
    return 2;
  });
  end_run();
  return e;
}

// Shift_JIS: punctuation, kana and the first level of kanji fit; half-width
// katakana (which every byte of a Chinese encoding's characters becomes),
// the second level and the vendor rows do not.
Evidence shift_jis_evidence(std::string_view bytes, std::string_view /*text*/) {
  Evidence e;
  walk_characters(bytes, 0x80, no_single, [&](std::size_t i, unsigned lead, unsigned trail) -> std::size_t {
    if (lead >= 0xA1 && lead <= 0xDF) {
      ++e.unfit;
      return 1;
    }
    if (between_letters(bytes, i, 2)) {
      ++e.unfit;
    } else if (lead >= 0x81 && lead <= 0x83) {
      ++e.fit;
      if ((lead == 0x82 && trail >= 0x9F) || (lead == 0x83 && trail <= 0x96)) ++e.kana;
    } else if ((lead >= 0x84 && lead <= 0x87) || (lead == 0x88 && trail < 0x9F)) {
      // Cyrillic, box drawing, circled numbers
    } else if ((lead == 0x88 && trail >= 0x9F) || (lead >= 0x89 && lead <= 0x97) || (lead == 0x98 && trail <= 0x72)) {
      ++e.fit;
    } else {
      ++e.unfit;
    }
    return 2;
  });
  return e;
}

// EUC-JP: punctuation, kana and the first level of kanji fit; half-width
// katakana, the supplementary kanji and the second level do not.
Evidence euc_jp_evidence(std::string_view bytes, std::string_view /*text*/) {
  Evidence e;
  walk_characters(bytes, 0x80, no_single, [&](std::size_t i, unsigned lead, unsigned /*trail*/) -> std::size_t {
    if (lead == 0x8E || lead == 0x8F) {
      ++e.unfit;
      return lead == 0x8E ? 2 : 3;
    }
    if (between_letters(bytes, i, 2)) {
      ++e.unfit;
    } else if (lead == 0xA4 || lead == 0xA5) {
      ++e.fit;
      ++e.kana;
    } else if (lead >= 0xA1 && lead <= 0xA3) {
      ++e.fit;
    } else if (lead >= 0xA6 && lead <= 0xA8) {
      // Greek, Cyrillic, box drawing
    } else if (lead >= 0xB0 && lead <= 0xCF) {
      ++e.fit;
    } else {
      ++e.unfit;
    }
    return 2;
  });
  return e;
}

bool is_latin_letter(char32_t cp) {
  return (cp >= 0xC0 && cp <= 0xFF && cp != 0xD7 && cp != 0xF7) || cp == 0x152 || cp == 0x153 || cp == 0x160 ||
         cp == 0x161 || cp == 0x178 || cp == 0x17D || cp == 0x17E || cp == 0x192;
}

// The punctuation of Western text beyond ASCII.
bool is_western_punctuation(char32_t cp) {
  static constexpr std::array<char32_t, 22> kMarks = {0xA0,   0xA3,   0xA7,   0xA9,   0xAB,   0xAE,   0xB0,   0xB4,
                                                      0xB7,   0xBB,   0xBF,   0xA1,   0x2013, 0x2014, 0x2018, 0x2019,
                                                      0x201C, 0x201D, 0x2022, 0x2026, 0x20AC, 0x2122};
  return std::find(kMarks.begin(), kMarks.end(), cp) != kMarks.end();
}

// windows-1252 (read as `text`): accented letters inside words of ASCII
// letters fit; other symbols, letters beside them, and runs of three or more
// characters beyond ASCII (what every two-byte character of Chinese text
// becomes) do not.
Evidence western_evidence(std::string_view /*bytes*/, std::string_view text) {
  std::vector<char32_t> cps;
  cps.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) cps.push_back(static_cast<char32_t>(next_utf8(text, at)));
  Evidence e;
  // Western text is words between spaces; UTF-16 read byte by byte is not.
  const auto spaces =
      std::count_if(cps.begin(), cps.end(), [](char32_t c) { return c == ' ' || c == '\t' || c == '\n'; });
  if (static_cast<std::size_t>(spaces) * 16 < cps.size()) {
    e.unfit = cps.size();
    return e;
  }
  for (std::size_t k = 0; k < cps.size();) {
    if (cps[k] < 0x80) {
      ++k;
      continue;
    }
    std::size_t end = k;
    while (end < cps.size() && cps[end] >= 0x80) ++end;
    const bool long_run = end - k >= 3;
    bool symbol = false;
    for (std::size_t j = k; j < end; ++j)
      if (!is_latin_letter(cps[j])) symbol = true;
    for (std::size_t j = k; j < end; ++j) {
      if (is_latin_letter(cps[j])) {
        if (long_run || symbol) {
          ++e.unfit;
        } else {
          ++e.fit;
        }
      } else if (long_run || !is_western_punctuation(cps[j])) {
        ++e.unfit;
      }
    }
    k = end;
  }
  return e;
}

// The start of the text the encodings are judged on: the line of the first
// byte beyond ASCII (a file that opens with 64 KiB of ASCII is decided by
// what follows), up to kSample bytes cut after a line.
std::string_view sample_of(std::string_view bytes) {
  std::size_t first = 0;
  while (first < bytes.size() && static_cast<unsigned char>(bytes[first]) < 0x80) ++first;
  const std::size_t line = bytes.rfind('\n', first);
  std::string_view sample = bytes.substr(line == std::string_view::npos ? 0 : line + 1, kSample);
  if (sample.size() == kSample) {
    const std::size_t line_end = sample.rfind('\n');
    if (line_end != std::string_view::npos && line_end >= kSample / 2) sample = sample.substr(0, line_end + 1);
  }
  return sample;
}

// An encoding tried on a file, and how its reading is judged.
struct Candidate {
  Encoding encoding;
  Evidence (*evidence)(std::string_view bytes, std::string_view text);
  std::size_t least_fit;  // fitting characters enough to tell
  bool japanese;          // Japanese text is one part in ten kana, and more
};

constexpr Encoding kEucJp{"EUC-JP", "EUC-JP"};

const std::array<Candidate, 6> kCandidates = {{
    {detail::kGb18030, &gbk_evidence, 2, false},
    {detail::kBig5, &big5_evidence, 2, false},
    {detail::kShiftJis, &shift_jis_evidence, 2, true},
    {kEucJp, &euc_jp_evidence, 2, true},
    {detail::kEucKr, &euc_kr_evidence, 2, false},
    {detail::kWindows1252, &western_evidence, 3, false},
}};

struct Reading {
  const Candidate* candidate;
  Evidence evidence;
  bool fits() const {
    // Nine in ten characters where they belong, and enough of them to tell.
    const Evidence& e = evidence;
    if (candidate->japanese && e.kana * 10 < e.fit) return false;
    return e.fit >= candidate->least_fit && e.fit * 10 >= (e.fit + e.unfit) * 9;
  }
};

// The sample read as `encoding` (a character cut at its end left out); none
// when it is no text in it.
std::optional<std::string> sample_text(std::string_view sample, const Encoding& encoding) {
  auto decoder = Decoder::open(encoding, Invalid::refuse);
  std::string out;
  if (!decoder || !decoder->feed(sample, false, out) || !looks_like_text(out)) return std::nullopt;
  return out;
}

std::optional<std::string> decode_as_text(std::string_view bytes, const Encoding& encoding) {
  auto text = decode(bytes, encoding, Invalid::refuse);
  if (!text || !looks_like_text(*text)) return std::nullopt;
  return text;
}

bool is_cjk_text_unit(unsigned u) {
  return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x3000 && u <= 0x30FF) ||
         (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xFF00 && u <= 0xFFEF) || (u >= 0x2010 && u <= 0x2027) ||
         (u >= 0xA0 && u <= 0x24F) || (u >= 0xD800 && u <= 0xDFFF) || u == 0x20AC;
}

// UTF-16 without a mark, known by its NULs: the ASCII characters of the text
// have a zero byte beside them, on the side of the byte order. Without ASCII
// there is no telling it from two-byte encodings, whose pairs land anywhere
// in UTF-16.
bool reads_as_utf16(std::string_view head, bool big_endian) {
  std::size_t ascii = 0, fitting = 0, other = 0;
  for (std::size_t i = 0; i + 1 < head.size(); i += 2) {
    const unsigned first = byte_at(head, i), second = byte_at(head, i + 1);
    const unsigned unit = big_endian ? (first << 8 | second) : (second << 8 | first);
    if (unit < 0x80) {
      if (unit < 0x20 && unit != '\t' && unit != '\n' && unit != '\r') return false;
      ++ascii;
    } else if (is_cjk_text_unit(unit)) {
      ++fitting;
    } else {
      ++other;
    }
  }
  return ascii > 0 && fitting * 10 >= (fitting + other) * 9;
}

std::optional<std::string> utf16_by_its_nuls(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  const std::string_view head = bytes.substr(0, kSample);
  const bool little = reads_as_utf16(head, false), big = reads_as_utf16(head, true);
  if (little == big) return std::nullopt;
  return decode_as_text(bytes, big ? detail::kUtf16be : detail::kUtf16le);
}

}  // namespace

std::optional<std::string> plain_text(std::string bytes) {
  const std::string_view view = bytes;
  if (const auto mark = detail::byte_order_mark(view)) {
    if (is_utf8(mark->first)) {
      bytes.erase(0, mark->second);
      if (!valid_utf8(bytes)) return std::nullopt;
      return bytes;
    }
    return decode_as_text(view.substr(mark->second), mark->first);
  }
  const bool nul = view.find('\0') != std::string_view::npos;
  if (valid_utf8(view) && !nul) return bytes;
  // No other encoding writes NUL in text.
  if (nul) return utf16_by_its_nuls(view);
  // A text that is mostly UTF-8 but not all is damaged, not in another encoding.
  if (mostly_utf8(view)) return std::nullopt;

  const std::string_view sample = sample_of(view);
  std::vector<Reading> readings;
  for (const Candidate& candidate : kCandidates) {
    if (const auto text = sample_text(sample, candidate.encoding))
      readings.push_back({&candidate, candidate.evidence(sample, *text)});
  }
  std::erase_if(readings, [](const Reading& r) { return !r.fits(); });
  // Korean in words of KS X 1001 syllables is also valid GBK and often Big5
  // of common characters, but twenty characters of Chinese text are not all
  // in the Hangul rows, in short words, without full-width punctuation.
  constexpr std::size_t kSureOfKorean = 20;
  if (std::any_of(readings.begin(), readings.end(), [](const Reading& r) {
        return r.candidate->encoding.name == detail::kEucKr.name && r.evidence.hangul >= kSureOfKorean;
      })) {
    std::erase_if(readings, [](const Reading& r) {
      const auto name = r.candidate->encoding.name;
      return name == detail::kGb18030.name || name == detail::kBig5.name;
    });
  }
  if (readings.size() != 1) return std::nullopt;
  return decode_as_text(view, readings.front().candidate->encoding);
}

}  // namespace kelvarine::decode
