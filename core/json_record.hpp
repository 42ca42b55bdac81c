// Strict reading and compact writing of the JSON records that cross a socket
// or file boundary.
//
// Reading: members in any order, unknown members ignored, a member given
// twice refused, a missing required member refused, nothing but white space
// after the value; a record may also be an array of its members' values in
// the listed order. Writing: compact, members in the order they were set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.hpp"

namespace json_record {

using Json = nlohmann::json;
// Objects written with their members in insertion order.
using OrderedJson = nlohmann::ordered_json;

inline constexpr std::size_t kMaxDepth = 128;

// Parses one whole JSON text. Refuses duplicate members, nesting deeper than
// `max_depth` and anything but white space after the value.
Result<Json> parse(std::string_view text, std::size_t max_depth = kMaxDepth);

// Compact text of `value` (invalid UTF-8 replaced, never throws).
std::string write(const OrderedJson& value);

// The members of one record, read from an object or from an array holding
// the values in the listed order.
class Fields {
 public:
  // `names` lists the record's members in their written order.
  static Result<Fields> of(const Json& value, std::initializer_list<std::string_view> names,
                           std::string_view record);

  // The member's value; "missing field `name`" when absent.
  Result<const Json*> need(std::string_view name) const;
  // The member's value, or nullptr when absent.
  const Json* get(std::string_view name) const;

 private:
  const Json* value_ = nullptr;
  std::vector<std::string_view> names_;
  bool array_ = false;
};

// Typed conversions of one value, range-checked, with messages such as
// "invalid value: integer `70000`, expected u16".
Result<std::uint16_t> to_u16(const Json& v);
Result<std::uint32_t> to_u32(const Json& v);
Result<std::int32_t> to_i32(const Json& v);
Result<std::uint64_t> to_u64(const Json& v);
Result<std::int64_t> to_i64(const Json& v);
Result<bool> to_bool(const Json& v);
Result<std::string> to_string(const Json& v);
Result<std::vector<std::string>> to_strings(const Json& v);
Result<std::map<std::string, std::string>> to_string_map(const Json& v);

// Required member converted with `conv`.
template <class Conv>
auto need(const Fields& f, std::string_view name, Conv conv)
    -> decltype(conv(std::declval<const Json&>())) {
  auto v = f.need(name);
  if (!v) return std::unexpected(v.error());
  return conv(**v);
}

// Optional member: absent or null gives nullopt.
template <class Conv>
auto optional(const Fields& f, std::string_view name, Conv conv)
    -> Result<std::optional<typename decltype(conv(std::declval<const Json&>()))::value_type>> {
  using T = typename decltype(conv(std::declval<const Json&>()))::value_type;
  const Json* v = f.get(name);
  if (v == nullptr || v->is_null()) return std::optional<T>{};
  auto r = conv(*v);
  if (!r) return std::unexpected(r.error());
  return std::optional<T>(std::move(*r));
}

}  // namespace json_record
