/*
 * Parses JSON text into the order-keeping Value tree and reads typed fields from it with errors
 * that name the field and record. parse drives nlohmann's SAX parser with TreeBuilder, which keeps
 * a stack of pointers to the open containers and puts each value in the slot its parent expects.
 * record_fields maps an object's members or an array's items onto a list of expected fields, and
 * the as_ helpers check each value's kind.
 */
#include "update/json_record.hpp"

#include <nlohmann/json.hpp>

namespace mirelo::update::json {
namespace {

// The 129th nested object or array stops the parse with an error, since open refuses once 128 are
// on the stack.
constexpr std::size_t kMaxDepth = 128;

// Signed and unsigned integers share one name in messages.
const char* kind_name(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return "a boolean";
    case Value::Kind::Integer: return "an integer";
    case Value::Kind::Unsigned: return "an integer";
    case Value::Kind::Float: return "a floating point number";
    case Value::Kind::String: return "a string";
    case Value::Kind::Array: return "an array";
    case Value::Kind::Object: return "an object";
  }
  return "a value";
}

std::unexpected<JsonError> json_error(std::string text) { return std::unexpected(JsonError{std::move(text)}); }

std::unexpected<JsonError> type_error(const Value& v, std::string_view field, std::string_view expected) {
  return json_error(fmt::format("invalid type for `{}`: {}, expected {}", field, kind_name(v), expected));
}

// Builds the order-keeping tree from the parser's events.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  Value root;
  std::string error;

  bool null() override { return put(Value{}); }
  bool boolean(bool b) override {
    Value v;
    v.kind = Value::Kind::Bool;
    v.boolean = b;
    return put(std::move(v));
  }
  // Non-negative signed numbers are stored as Unsigned, so 5 reads the same in as_u64 whichever
  // callback produced it; only negatives are Integer.
  bool number_integer(number_integer_t n) override {
    Value v;
    v.kind = n < 0 ? Value::Kind::Integer : Value::Kind::Unsigned;
    v.integer = n;
    v.unsigned_integer = n < 0 ? 0 : static_cast<std::uint64_t>(n);
    return put(std::move(v));
  }
  bool number_unsigned(number_unsigned_t n) override {
    Value v;
    v.kind = Value::Kind::Unsigned;
    v.unsigned_integer = n;
    return put(std::move(v));
  }
  bool number_float(number_float_t d, const string_t&) override {
    Value v;
    v.kind = Value::Kind::Float;
    v.floating = d;
    return put(std::move(v));
  }
  bool string(string_t& s) override {
    Value v;
    v.kind = Value::Kind::String;
    v.text = std::move(s);
    return put(std::move(v));
  }
  bool binary(binary_t&) override {
    error = "binary values are not JSON";
    return false;
  }
  bool start_object(std::size_t) override { return open(Value::Kind::Object); }
  // Adds the member with a null value that the following value overwrites through slot().
  bool key(string_t& k) override {
    stack_.back()->members.emplace_back(std::move(k), Value{});
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(Value::Kind::Array); }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    return false;
  }

 private:
  std::vector<Value*> stack_;
  bool have_root_ = false;

  // Where the next value goes: the root, the last key of an object, or the
  // end of an array.
  Value* slot() {
    if (stack_.empty()) {
      have_root_ = true;
      return &root;
    }
    Value* top = stack_.back();
    if (top->kind == Value::Kind::Object) return &top->members.back().second;
    top->items.emplace_back();
    return &top->items.back();
  }
  bool put(Value v) {
    *slot() = std::move(v);
    return true;
  }
  // The container goes into its slot before it is pushed, so the stack holds the pointer inside
  // the parent.
  bool open(Value::Kind kind) {
    if (stack_.size() >= kMaxDepth) {
      error = "recursion limit exceeded";
      return false;
    }
    Value* v = slot();
    v->kind = kind;
    stack_.push_back(v);
    return true;
  }
};

}  // namespace

// Strict parsing makes text after the first value an error. The builder's message is used when a
// handler stopped the parse.
Read<Value> parse(std::string_view text) {
  TreeBuilder builder;
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                            nlohmann::json::input_format_t::json, true);
  if (!ok) return json_error(builder.error.empty() ? std::string("invalid JSON") : builder.error);
  return std::move(builder.root);
}

// Returns one pointer per expected field, in field order. An array must have exactly as many items
// as fields and maps by position; an object maps by name and refuses duplicate keys and, when
// told, unknown ones. Example: one optional field pending and {} gives a pointer to null, while
// {"pending":1,"pending":2} fails as a duplicate.
Read<std::vector<const Value*>> record_fields(const Value& value, std::string_view record,
                                              std::span<const Field> fields, UnknownKeys unknown) {
  std::vector<const Value*> out(fields.size(), nullptr);
  if (value.kind == Value::Kind::Array) {
    if (value.items.size() != fields.size()) {
      return json_error(fmt::format("invalid length {}, expected struct {} with {} elements",
                                    value.items.size(), record, fields.size()));
    }
    for (std::size_t i = 0; i < fields.size(); ++i) out[i] = &value.items[i];
    return out;
  }
  if (value.kind != Value::Kind::Object) {
    return json_error(fmt::format("invalid type: {}, expected struct {}", kind_name(value), record));
  }
  for (const auto& [key, member] : value.members) {
    std::size_t i = 0;
    while (i < fields.size() && fields[i].name != key) ++i;
    if (i == fields.size()) {
      if (unknown == UnknownKeys::Refuse) return json_error(fmt::format("unknown field `{}` in {}", key, record));
      continue;
    }
    if (out[i] != nullptr) return json_error(fmt::format("duplicate field `{}` in {}", key, record));
    out[i] = &member;
  }
  // Static, so pointers to it stay valid after the function returns.
  static const Value kNull;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (out[i] != nullptr) continue;
    if (!fields[i].optional) return json_error(fmt::format("missing field `{}` in {}", fields[i].name, record));
    out[i] = &kNull;
  }
  return out;
}

Read<std::string> as_string(const Value& value, std::string_view field) {
  if (value.kind != Value::Kind::String) return type_error(value, field, "a string");
  return value.text;
}

// A negative number gets a message with its value; any other non-Unsigned kind gets the type
// message.
Read<std::uint64_t> as_u64(const Value& value, std::string_view field) {
  if (value.kind == Value::Kind::Integer) {
    return json_error(fmt::format("invalid value for `{}`: integer {}, expected u64", field, value.integer));
  }
  if (value.kind != Value::Kind::Unsigned) return type_error(value, field, "u64");
  return value.unsigned_integer;
}

Read<std::uint32_t> as_u32(const Value& value, std::string_view field) {
  auto n = as_u64(value, field);
  if (!n) return error_of(n);
  // Example: 4,294,967,296 passes as u64 but fails here.
  if (*n > UINT32_MAX) return json_error(fmt::format("invalid value for `{}`: integer {}, expected u32", field, *n));
  return static_cast<std::uint32_t>(*n);
}

Read<bool> as_bool(const Value& value, std::string_view field) {
  if (value.kind != Value::Kind::Bool) return type_error(value, field, "a boolean");
  return value.boolean;
}

// The span points into value.items and is valid only while value lives.
Read<std::span<const Value>> as_array(const Value& value, std::string_view field) {
  if (value.kind != Value::Kind::Array) return type_error(value, field, "a sequence");
  return std::span<const Value>(value.items);
}

}  // namespace mirelo::update::json
