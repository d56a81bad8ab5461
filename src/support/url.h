#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Web addresses read the way browsers read them (the WHATWG URL rules), as far
// as the scheme and the authority go: everything that decides whether an
// address parses and which host it names. Paths, queries and fragments never
// make an address fail, so they are skipped, not parsed.
namespace kelvarine::url {

// The parts of an absolute address that tell which site it is on.
struct Authority {
  std::string scheme;               // lower case, without ":"
  std::optional<std::string> host;  // serialised host; none for "mailto:x", may be "" for "file:///x"
  std::optional<uint16_t> port;     // none when absent or the scheme's default
};

// Parses `input` as an absolute address with no base; none when it does not
// parse (no scheme, invalid host, port out of range ...).
std::optional<Authority> parse_authority(std::string_view input);

// True for http, https, ws, wss, ftp and file.
bool is_special_scheme(std::string_view scheme);

// Parses a host the way the authority of an address is parsed: `opaque` for
// schemes that are not special. The result is serialised: ASCII domain
// (IDNA, lower case), dotted IPv4, bracketed IPv6, or a percent-encoded opaque host.
std::optional<std::string> parse_host(std::string_view input, bool opaque);

// The domain under which the system counts and compares sites: the host in
// ASCII lower case without any leading "www."; none when the trimmed text is
// not an absolute address with a non-empty host.
std::optional<std::string> normalize_domain(std::string_view input);

}  // namespace kelvarine::url
