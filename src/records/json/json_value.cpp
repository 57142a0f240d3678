/*
 * Builds, searches, extends and compares JSON trees. Each factory fills one payload field and sets
 * `kind` to match; find(), as_double() and operator== then go by `kind` and ignore the other
 * fields. Code that sets a payload by hand therefore has to keep `kind` in step.
 */
#include "src/records/json/json_value.h"

namespace vv::json {

JsonValue JsonValue::from_bool(bool v) {
  JsonValue j;
  j.kind = JsonKind::Bool;
  j.boolean = v;
  return j;
}

JsonValue JsonValue::from_unsigned(uint64_t v) {
  JsonValue j;
  j.kind = JsonKind::Unsigned;
  j.unsigned_value = v;
  return j;
}

JsonValue JsonValue::from_signed(int64_t v) {
  // Keeps Negative strictly below zero, so that from_signed(5) equals from_unsigned(5); operator==
  // would otherwise tell them apart by kind.
  if (v >= 0) return from_unsigned(static_cast<uint64_t>(v));
  JsonValue j;
  j.kind = JsonKind::Negative;
  j.negative_value = v;
  return j;
}

JsonValue JsonValue::from_float(double v) {
  JsonValue j;
  j.kind = JsonKind::Float;
  j.float_value = v;
  return j;
}

JsonValue JsonValue::from_string(std::string v) {
  JsonValue j;
  j.kind = JsonKind::String;
  j.string = std::move(v);
  return j;
}

JsonValue JsonValue::array(std::vector<JsonValue> items) {
  JsonValue j;
  j.kind = JsonKind::Array;
  j.items = std::move(items);
  return j;
}

JsonValue JsonValue::object(std::vector<std::pair<std::string, JsonValue>> members) {
  JsonValue j;
  j.kind = JsonKind::Object;
  j.members = std::move(members);
  return j;
}

const JsonValue* JsonValue::find(std::string_view key) const {
  if (kind != JsonKind::Object) return nullptr;
  for (const auto& [k, v] : members)
    if (k == key) return &v;
  return nullptr;
}

JsonValue* JsonValue::find(std::string_view key) {
  return const_cast<JsonValue*>(static_cast<const JsonValue*>(this)->find(key));
}

double JsonValue::as_double() const {
  switch (kind) {
    // Integers beyond 2^53 may be rounded here.
    case JsonKind::Unsigned: return static_cast<double>(unsigned_value);
    case JsonKind::Negative: return static_cast<double>(negative_value);
    case JsonKind::Float: return float_value;
    // A non-number gives 0 just as a real zero does; is_number() tells them apart.
    default: return 0;
  }
}

JsonValue& JsonValue::add(std::string key, JsonValue value) {
  // Turns a default Null value into an object on its first member.
  kind = JsonKind::Object;
  members.emplace_back(std::move(key), std::move(value));
  // The reference points into the vector, so a later add() may reallocate and leave it dangling.
  return members.back().second;
}

JsonValue& JsonValue::push(JsonValue value) {
  kind = JsonKind::Array;
  items.push_back(std::move(value));
  return items.back();
}

bool JsonValue::operator==(const JsonValue& o) const {
  // Unsigned 1 and Float 1.0 differ here, and a Float NaN is unequal even to itself.
  if (kind != o.kind) return false;
  switch (kind) {
    case JsonKind::Null: return true;
    case JsonKind::Bool: return boolean == o.boolean;
    case JsonKind::Unsigned: return unsigned_value == o.unsigned_value;
    case JsonKind::Negative: return negative_value == o.negative_value;
    case JsonKind::Float: return float_value == o.float_value;
    case JsonKind::String: return string == o.string;
    case JsonKind::Array: return items == o.items;
    case JsonKind::Object: return members == o.members;
  }
  return false;
}

}  // namespace vv::json
