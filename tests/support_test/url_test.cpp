#include "support/url.h"

#include <gtest/gtest.h>

#include <random>

namespace kelvarine::url {
namespace {

struct DomainCase {
  std::string input;
  std::optional<std::string> domain;
};

TEST(NormalizeDomain, ReducesAddressesToTheirSite) {
  const std::vector<DomainCase> cases = {
      {"  HTTPS://WWW.Example.COM:8080/path?q=1#top \u3000", "example.com"},
      {"https://user:secret@www.shop.example.cn/x", "shop.example.cn"},
      {"https://a@b@www.example.com/", "example.com"},  // the last "@" ends the user info
      {"http://192.168.1.10:8080/", "192.168.1.10"},
      {"https://[::1]/", "[::1]"},
      {"https://[0:0::1]", "[::1]"},
      {"https://bücher.example", "xn--bcher-kva.example"},
      {"https://BÜCHER.example/", "xn--bcher-kva.example"},
      {"https://xn--bcher-kva.example/", "xn--bcher-kva.example"},
      {"https://ｅｘａｍｐｌｅ。com/", "example.com"},  // full-width letters and ideographic full stop
      {"http://ex%41mple.com/", "example.com"},
      {"https://www.www.example.com", "example.com"},
      {"https://wwwexample.com", "wwwexample.com"},
      {"https://www2.example.com", "www2.example.com"},
      {"https://blog.example.com", "blog.example.com"},
      {"https://www.", std::nullopt},
      {"https://www.www.", std::nullopt},
      {"https://www.example.com.", "example.com."},
      {"http:example.com", "example.com"},          // special schemes need no slashes
      {"https:\\\\example.com\\a", "example.com"},  // and take backslashes as slashes
      {"https:////example.com", "example.com"},
      {"ws://Example.com", "example.com"},
      {"ftp://files.example.org:21/", "files.example.org"},
      {"file://Server.Example/share", "server.example"},
      {"file:///etc/hosts", std::nullopt},
      {"file://localhost/etc", std::nullopt},
      {"ssh://Git.Example.COM/repo", "git.example.com"},  // other schemes keep their case, then ASCII is lowered
      {"foo://bücher/", "b%c3%bccher"},
      {"foo://[::1]:99/", "[::1]"},
      {"example.com", std::nullopt},
      {"www.example.com", std::nullopt},
      {"localhost:3000", std::nullopt},
      {"mailto:someone@example.com", std::nullopt},
      {"foo:/path", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"//example.com", std::nullopt},
      {"1http://example.com", std::nullopt},
      {"ht tp://example.com", std::nullopt},
      {"ht\ttp://exa\nmple.com", "example.com"},  // tabs and line breaks inside are removed
      {"https://", std::nullopt},
      {"https://user@/", std::nullopt},
      {"https://:443/", std::nullopt},
      {"https://example.com:65535/", "example.com"},
      {"https://example.com:65536/", std::nullopt},
      {"https://example.com:80a/", std::nullopt},
      {"https://example.com:/", "example.com"},
      {"https://exa mple.com/", std::nullopt},
      {"https://exa<mple.com/", std::nullopt},
      {"https://exa%25mple.com/", std::nullopt},
      {"https://exa%zzmple.com/", std::nullopt},
      {"https://ex^ample.com/", std::nullopt},
      {"https://ex_ample.com/", "ex_ample.com"},
      {"https://xn--/", std::nullopt},              // a punycode label that does not decode
      {"https://a..b/", "a..b"},                    // DNS lengths and empty labels are not checked
      {"https://-lead.example/", "-lead.example"},  // nor hyphen placement
      {"https://\xff.example/", std::nullopt},
      {"foo://exa mple/", std::nullopt},
      {"foo://", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_domain(c.input), c.domain) << c.input;
}

TEST(NormalizeDomain, ReadsIpv4InEveryNumericForm) {
  const std::vector<DomainCase> cases = {
      {"http://0x7f.1/", "127.0.0.1"},
      {"http://127.1/", "127.0.0.1"},
      {"http://2130706433/", "127.0.0.1"},
      {"http://0x7F000001/", "127.0.0.1"},
      {"http://0177.0.0.01/", "127.0.0.1"},
      {"http://0x/", "0.0.0.0"},
      {"http://1.2.3.4./", "1.2.3.4"},
      {"http://1.2.3.256/", std::nullopt},
      {"http://1.2.3.4.5/", std::nullopt},
      {"http://256.1.1.1/", std::nullopt},
      {"http://4294967295/", "255.255.255.255"},
      {"http://4294967296/", std::nullopt},
      {"http://1.2.65535/", "1.2.255.255"},
      {"http://1.2.65536/", std::nullopt},
      {"http://08/", std::nullopt},      // 8 is not an octal digit
      {"http://foo.0x/", std::nullopt},  // ends in a number, but is not an address
      {"http://foo.09/", std::nullopt},
      {"http://1.2.3.09a/", "1.2.3.09a"},  // does not end in a number: a domain
      {"http://999999999999999999999999/", std::nullopt},
      {"foo://0x7f.1/", "0x7f.1"},  // opaque hosts are not numbers
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_domain(c.input), c.domain) << c.input;
}

TEST(ParseHost, SerialisesIpv6) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"[::]", "[::]"},
      {"[0:0:0:0:0:0:0:1]", "[::1]"},
      {"[1:0:0:2:0:0:0:3]", "[1:0:0:2::3]"},       // the longest run of zeros is compressed
      {"[1:0:0:2:0:0:3:4]", "[1::2:0:0:3:4]"},     // of two equal runs, the first
      {"[1:0:2:3:4:5:6:7]", "[1:0:2:3:4:5:6:7]"},  // a single zero is not compressed
      {"[ABCD:EF01::]", "[abcd:ef01::]"},
      {"[::ffff:192.168.0.1]", "[::ffff:c0a8:1]"},
      {"[::1.2.3]", std::nullopt},
      {"[::1.2.3.04]", std::nullopt},
      {"[::256.0.0.1]", std::nullopt},
      {"[1:2:3:4:5:6:7:8:9]", std::nullopt},
      {"[1::2::3]", std::nullopt},
      {"[12345::]", std::nullopt},
      {"[:1]", std::nullopt},
      {"[1:]", std::nullopt},
      {"[1:2:3:4:5:6:7]", std::nullopt},
      {"[]", std::nullopt},
      {"[::1", std::nullopt},
      {"[g::1]", std::nullopt},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(parse_host(in, false), out) << in;
    EXPECT_EQ(parse_host(in, true), out) << in;  // brackets mean IPv6 for every scheme
  }
}

// Addresses stitched together from the pieces that make parsers stumble.
TEST(NormalizeDomain, ResultsAreStableDomainsForArbitraryInput) {
  const std::vector<std::string> pieces = {"http", "https", "foo",  ":",      "//",     "/",    "\\", "@",    "[",
                                           "]",    "::",    ".",    "0x",     "1",      "255",  "09", "www.", "WWW.",
                                           "Ex",   "ü",     "品牌", "%",      "%41",    "xn--", "-",  "?",    "#",
                                           " ",    "\t",    "\xff", "\u3002", "\u200d", "a"};
  std::mt19937 random(20240611);
  for (int i = 0; i < 20000; ++i) {
    std::string input = i % 2 ? "https://" : "";
    const int count = static_cast<int>(random() % 8) + 1;
    for (int j = 0; j < count; ++j) input += pieces[random() % pieces.size()];
    const auto domain = normalize_domain(input);
    if (!domain || !input.starts_with("https://")) continue;
    ASSERT_FALSE(domain->empty()) << input;
    ASSERT_FALSE(domain->starts_with("www.")) << input;
    for (unsigned char c : *domain) ASSERT_TRUE(c > 0x20 && c < 0x7F && !(c >= 'A' && c <= 'Z')) << input;
    // A domain read back as an address names the same site.
    EXPECT_EQ(normalize_domain("https://" + *domain), domain) << input;
  }
}

TEST(ParseAuthority, KeepsSchemeAndNonDefaultPort) {
  auto a = parse_authority("HTTPS://Example.com:443/x");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->scheme, "https");
  EXPECT_EQ(a->host, "example.com");
  EXPECT_EQ(a->port, std::nullopt);

  a = parse_authority("http://example.com:8080");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->port, 8080);

  a = parse_authority("mailto:x@example.com");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->scheme, "mailto");
  EXPECT_EQ(a->host, std::nullopt);

  a = parse_authority("foo:///path");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->host, "");
}

}  // namespace
}  // namespace kelvarine::url
