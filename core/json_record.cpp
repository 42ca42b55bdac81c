#include "json_record.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include <fmt/format.h>

namespace json_record {
namespace {

using DomParser = nlohmann::detail::json_sax_dom_parser<Json>;

// "line L column C" of a byte offset in `text` (both 1-based).
std::string where(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t col = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 0;
    } else {
      ++col;
    }
  }
  return fmt::format("line {} column {}", line, std::max<std::size_t>(col, 1));
}

// The reader's message without its "[json.exception.…] " prefix.
std::string reader_message(const std::string& what) {
  if (!what.empty() && what[0] == '[') {
    auto end = what.find("] ");
    if (end != std::string::npos) return what.substr(end + 2);
  }
  return what;
}

// Builds the document through the DOM parser while refusing duplicate
// members and excessive depth, and telling trailing text apart.
class StrictSax {
 public:
  StrictSax(Json& out, std::string_view text, std::size_t max_depth)
      : dom_(out, false), text_(text), max_depth_(max_depth) {}

  bool null() { return scalar() && dom_.null(); }
  bool boolean(bool v) { return scalar() && dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return scalar() && dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return scalar() && dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) {
    return scalar() && dom_.number_float(v, s);
  }
  bool string(Json::string_t& v) { return scalar() && dom_.string(v); }
  bool binary(Json::binary_t& v) { return scalar() && dom_.binary(v); }

  bool start_object(std::size_t n) {
    if (!enter()) return false;
    keys_.emplace_back();
    return dom_.start_object(n);
  }
  bool key(Json::string_t& k) {
    if (!keys_.back().insert(k).second) {
      error_ = fmt::format("duplicate field `{}`", k);
      return false;
    }
    return dom_.key(k);
  }
  bool end_object() {
    keys_.pop_back();
    leave();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) {
    if (!enter()) return false;
    keys_.emplace_back();
    return dom_.start_array(n);
  }
  bool end_array() {
    keys_.pop_back();
    leave();
    return dom_.end_array();
  }

  template <class Exception>
  bool parse_error(std::size_t position, const std::string&, const Exception& ex) {
    if (error_.empty()) {
      if (done_) {
        // The value ended; the lexer stopped at the token after it.
        error_ = "trailing characters at " + where(text_, position);
      } else {
        error_ = reader_message(ex.what());
      }
    }
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool scalar() {
    if (depth_ == 0) done_ = true;
    return true;
  }
  bool enter() {
    if (++depth_ > max_depth_) {
      error_ = "recursion limit exceeded";
      return false;
    }
    return true;
  }
  void leave() {
    if (--depth_ == 0) done_ = true;
  }

  DomParser dom_;
  std::string_view text_;
  std::size_t max_depth_;
  std::size_t depth_ = 0;
  bool done_ = false;
  std::vector<std::set<std::string>> keys_;
  std::string error_;
};

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    case Json::value_t::string: return fmt::format("string {}", v.dump(-1, ' ', false, Json::error_handler_t::replace));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

template <class T>
Result<T> to_int(const Json& v, std::string_view expected) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(u);
    return fail(fmt::format("invalid value: integer `{}`, expected {}", u, expected));
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if constexpr (std::is_signed_v<T>) {
      if (i >= std::numeric_limits<T>::min() && i <= std::numeric_limits<T>::max())
        return static_cast<T>(i);
    } else {
      if (i >= 0 && static_cast<std::uint64_t>(i) <= std::numeric_limits<T>::max())
        return static_cast<T>(i);
    }
    return fail(fmt::format("invalid value: integer `{}`, expected {}", i, expected));
  }
  return fail(fmt::format("invalid type: {}, expected {}", describe(v), expected));
}

}  // namespace

Result<Json> parse(std::string_view text, std::size_t max_depth) {
  Json out;
  StrictSax sax(out, text, max_depth);
  bool ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json,
                            true, false);
  if (!ok) {
    if (!sax.error().empty()) return fail(sax.error());
    return fail("invalid JSON");
  }
  return out;
}

std::string write(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

Result<Fields> Fields::of(const Json& value, std::initializer_list<std::string_view> names,
                          std::string_view record) {
  Fields f;
  f.value_ = &value;
  f.names_.assign(names.begin(), names.end());
  if (value.is_object()) return f;
  if (value.is_array()) {
    if (value.size() > f.names_.size())
      return fail(fmt::format("invalid length {}, expected struct {} with {} elements", value.size(),
                              record, f.names_.size()));
    f.array_ = true;
    return f;
  }
  return fail(fmt::format("invalid type: {}, expected struct {}", describe(value), record));
}

const Json* Fields::get(std::string_view name) const {
  if (array_) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (names_[i] == name) return i < value_->size() ? &(*value_)[i] : nullptr;
    }
    return nullptr;
  }
  auto it = value_->find(name);
  return it == value_->end() ? nullptr : &*it;
}

Result<const Json*> Fields::need(std::string_view name) const {
  const Json* v = get(name);
  if (v == nullptr) return fail(fmt::format("missing field `{}`", name));
  return v;
}

Result<std::uint16_t> to_u16(const Json& v) { return to_int<std::uint16_t>(v, "u16"); }
Result<std::uint32_t> to_u32(const Json& v) { return to_int<std::uint32_t>(v, "u32"); }
Result<std::int32_t> to_i32(const Json& v) { return to_int<std::int32_t>(v, "i32"); }
Result<std::uint64_t> to_u64(const Json& v) { return to_int<std::uint64_t>(v, "u64"); }
Result<std::int64_t> to_i64(const Json& v) { return to_int<std::int64_t>(v, "i64"); }

Result<bool> to_bool(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  return fail(fmt::format("invalid type: {}, expected a boolean", describe(v)));
}

Result<std::string> to_string(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  return fail(fmt::format("invalid type: {}, expected a string", describe(v)));
}

Result<std::vector<std::string>> to_strings(const Json& v) {
  if (!v.is_array()) return fail(fmt::format("invalid type: {}, expected a sequence", describe(v)));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    auto s = to_string(e);
    if (!s) return std::unexpected(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}

Result<std::map<std::string, std::string>> to_string_map(const Json& v) {
  if (!v.is_object()) return fail(fmt::format("invalid type: {}, expected a map", describe(v)));
  std::map<std::string, std::string> out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    auto s = to_string(it.value());
    if (!s) return std::unexpected(s.error());
    out.emplace(it.key(), std::move(*s));
  }
  return out;
}

}  // namespace json_record
