#include <gtest/gtest.h>

#include <string>

#include "json_record.hpp"

namespace {

using json_record::Fields;

struct ParseCase {
  std::string text;
  std::string error;  // empty: accepted
  friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.text.substr(0, 40); }
};

class ParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, AcceptsOrRefuses) {
  const auto& c = GetParam();
  auto r = json_record::parse(c.text);
  if (c.error.empty()) {
    EXPECT_TRUE(r.has_value()) << r.error().message;
  } else {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message.substr(0, c.error.size()), c.error) << r.error().message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseTest,
    testing::Values(ParseCase{R"( {"a":1,"b":[1,2]} )", ""},
                    ParseCase{"{\"a\":1}\n\t ", ""},
                    ParseCase{R"({"a":1,"a":2})", "duplicate field `a`"},
                    ParseCase{R"({"x":{"a":1,"b":{"a":1,"a":2}}})", "duplicate field `a`"},
                    // The same name in sibling objects is no duplicate.
                    ParseCase{R"([{"a":1},{"a":2}])", ""},
                    ParseCase{R"({"a":1} x)", "trailing characters at line 1 column 9"},
                    ParseCase{"{\"a\":1}\n}", "trailing characters at line 2 column 1"},
                    ParseCase{"[1,2] [", "trailing characters"},
                    ParseCase{R"({"a":)", "parse error at line 1, column 6"},
                    ParseCase{"", "parse error"},
                    ParseCase{std::string(200, '[') + std::string(200, ']'),
                              "recursion limit exceeded"}));

TEST(FieldsTest, ObjectAndArrayFormsReadTheSameMembers) {
  for (const char* text : {R"({"rows":24,"zz":true,"cols":80})", R"([80,24])"}) {
    auto v = json_record::parse(text);
    ASSERT_TRUE(v) << text;
    auto f = Fields::of(*v, {"cols", "rows"}, "Size");
    ASSERT_TRUE(f) << text;
    EXPECT_EQ(json_record::need(*f, "cols", json_record::to_u16).value(), 80) << text;
    EXPECT_EQ(json_record::need(*f, "rows", json_record::to_u16).value(), 24) << text;
  }
}

TEST(FieldsTest, MissingMembersAndWrongShapes) {
  auto v = json_record::parse(R"({"cols":80})").value();
  auto f = Fields::of(v, {"cols", "rows"}, "Size").value();
  EXPECT_EQ(f.need("rows").error().message, "missing field `rows`");
  EXPECT_EQ(f.get("rows"), nullptr);
  auto shortArray = json_record::parse("[80]").value();
  EXPECT_EQ(Fields::of(shortArray, {"cols", "rows"}, "Size")->need("rows").error().message,
            "missing field `rows`");
  auto longArray = json_record::parse("[1,2,3]").value();
  EXPECT_FALSE(Fields::of(longArray, {"cols", "rows"}, "Size"));
  EXPECT_FALSE(Fields::of(json_record::Json("x"), {"cols"}, "Size"));
}

TEST(FieldsTest, OptionalMembersTreatNullAsAbsent) {
  auto v = json_record::parse(R"({"a":null,"b":7})").value();
  auto f = Fields::of(v, {"a", "b", "c"}, "R").value();
  EXPECT_EQ(json_record::optional(f, "a", json_record::to_i32).value(), std::nullopt);
  EXPECT_EQ(json_record::optional(f, "b", json_record::to_i32).value(), 7);
  EXPECT_EQ(json_record::optional(f, "c", json_record::to_i32).value(), std::nullopt);
}

TEST(ConversionTest, IntegersAreRangeChecked) {
  using json_record::Json;
  EXPECT_EQ(json_record::to_u16(Json(65535)).value(), 65535);
  EXPECT_EQ(json_record::to_u16(Json(65536)).error().message,
            "invalid value: integer `65536`, expected u16");
  EXPECT_EQ(json_record::to_u16(Json(-1)).error().message,
            "invalid value: integer `-1`, expected u16");
  EXPECT_EQ(json_record::to_u32(Json(4294967295u)).value(), 4294967295u);
  EXPECT_FALSE(json_record::to_u32(Json(4294967296ull)));
  EXPECT_EQ(json_record::to_i32(Json(-2147483648ll)).value(), INT32_MIN);
  EXPECT_FALSE(json_record::to_i32(Json(2147483648ll)));
  EXPECT_EQ(json_record::to_i32(Json("9")).error().message,
            "invalid type: string \"9\", expected i32");
  EXPECT_FALSE(json_record::to_u16(Json(1.5)));
  EXPECT_FALSE(json_record::to_strings(json_record::parse(R"(["a",1])").value()));
  EXPECT_FALSE(json_record::to_string_map(json_record::parse(R"({"a":1})").value()));
}

TEST(WriteTest, CompactInListedOrderWithInvalidUtf8Replaced) {
  json_record::OrderedJson v = json_record::OrderedJson::object();
  v["z"] = 1;
  v["a"] = nullptr;
  v["s"] = std::string("x\xff");
  EXPECT_EQ(json_record::write(v), "{\"z\":1,\"a\":null,\"s\":\"x\xef\xbf\xbd\"}");
}

}  // namespace
