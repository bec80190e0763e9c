#pragma once

// Strict reading of the updater's JSON records. A document is parsed into a
// tree that keeps every object member in order, repeated keys included, so
// that a record reader can refuse a declared key given twice. Readers accept
// the object form and the array form (the field values in declared order).

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace mirelo::update::json {

struct Value {
  enum class Kind { Null, Bool, Integer, Unsigned, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0;
  std::string text;
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;
};

template <class T>
using Read = std::expected<T, JsonError>;

// A reader's result as a Result: the JsonError becomes the AppError's cause.
template <class T>
Result<T> to_result(Read<T> read) {
  if (!read) return std::unexpected(AppError::from(std::move(read.error())));
  return std::move(*read);
}

// One JSON document with only whitespace around it; nesting deeper than 128
// levels is refused.
Read<Value> parse(std::string_view text);

struct Field {
  std::string_view name;
  bool optional = false;  // an absent optional field reads as null
};

enum class UnknownKeys { Refuse, Skip };

// The fields of one record in declared order: each entry points into `value`
// (or is null for an absent optional field).
Read<std::vector<const Value*>> record_fields(const Value& value, std::string_view record,
                                              std::span<const Field> fields, UnknownKeys unknown);
inline Read<std::vector<const Value*>> record_fields(const Value& value, std::string_view record,
                                                     std::initializer_list<Field> fields, UnknownKeys unknown) {
  return record_fields(value, record, std::span<const Field>(fields.begin(), fields.size()), unknown);
}

// Typed field values; `field` names the field in the error text.
Read<std::string> as_string(const Value& value, std::string_view field);
Read<std::uint32_t> as_u32(const Value& value, std::string_view field);
Read<std::uint64_t> as_u64(const Value& value, std::string_view field);
Read<bool> as_bool(const Value& value, std::string_view field);
Read<std::span<const Value>> as_array(const Value& value, std::string_view field);

}  // namespace mirelo::update::json
