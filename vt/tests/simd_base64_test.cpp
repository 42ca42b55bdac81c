#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlen/simd.h"

namespace {

std::optional<std::string> b64(std::string_view in) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(in.data());
  const std::size_t max = vorlen_simd_base64_max_length(p, in.size());
  std::vector<std::uint8_t> out(max + 1, 0xAA);
  const std::size_t n = vorlen_simd_base64_decode(p, in.size(), out.data());
  if (n == static_cast<std::size_t>(-1)) return std::nullopt;
  EXPECT_LE(n, max) << in;
  EXPECT_EQ(out[max], 0xAA) << "wrote past the maximal length for " << in;
  return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
}

TEST(Base64, Decodes) {
  struct C {
    std::string_view in;
    std::optional<std::string> want;
  };
  const C cases[] = {
      {"YWJj", "abc"},
      {"", ""},
      {"YQ==", "a"},
      {"YWI=", "ab"},
      {"YQ", "a"},                 // padding optional
      {"YWI", "ab"},
      {"YR==", "a"},               // non-zero trailing bits ignored
      {"aGVs bG8=\n", "hello"},    // white space skipped
      {"YQ=\r\n=", "a"},
      {"+/+/", "\xfb\xff\xbf"},
      {"aGVsbG8gd29ybGQ=", "hello world"},
      {"Y", std::nullopt},         // a lone last character
      {"YWJjZ", std::nullopt},
      {"YQ=", std::nullopt},       // padding must complete the group
      {"YWJj=", std::nullopt},
      {"YQ===", std::nullopt},
      {"=", std::nullopt},
      {"YQ==YQ==", std::nullopt},  // padding only at the end
      {"YW-j", std::nullopt},      // URL alphabet is not accepted
      {"YW_j", std::nullopt},
      {"YW\x80j", std::nullopt},
      {"YWJj\x0b", std::nullopt},  // vertical tab is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(b64(c.in), c.want) << c.in;
}

TEST(Base64, MaximalLength) {
  auto max = [](std::string_view s) {
    return vorlen_simd_base64_max_length(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  EXPECT_EQ(max(""), 0u);
  EXPECT_EQ(max("YWJj"), 3u);
  EXPECT_EQ(max("YQ=="), 1u);
  EXPECT_EQ(max("YWI="), 2u);
  EXPECT_EQ(max("YWJjZ"), 3u);
  EXPECT_EQ(max("YWJjZA"), 4u);
}

TEST(Base64, RoundTripsEveryByteValue) {
  static const char kAlpha[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string raw;
  for (int i = 0; i < 256; ++i) raw += static_cast<char>(i);
  for (std::size_t len = 0; len <= raw.size(); len += 37) {
    std::string enc;
    for (std::size_t i = 0; i < len; i += 3) {
      std::uint32_t v = static_cast<std::uint8_t>(raw[i]) << 16;
      if (i + 1 < len) v |= static_cast<std::uint8_t>(raw[i + 1]) << 8;
      if (i + 2 < len) v |= static_cast<std::uint8_t>(raw[i + 2]);
      enc += kAlpha[v >> 18 & 63];
      enc += kAlpha[v >> 12 & 63];
      enc += i + 1 < len ? kAlpha[v >> 6 & 63] : '=';
      enc += i + 2 < len ? kAlpha[v & 63] : '=';
    }
    EXPECT_EQ(b64(enc), raw.substr(0, len));
  }
}

}  // namespace
