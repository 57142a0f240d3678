#pragma once
// A JSON value held with its kind: the generic tree behind JSON-value fields, envelopes and
// documents without a record of their own.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/core/result.h"

namespace vv::json {

enum class JsonKind { Null, Bool, Unsigned, Negative, Float, String, Array, Object };

// Numbers keep the kind they were written with: an integer literal within u64 is Unsigned, a
// negative one within i64 is Negative (never zero: "-0" is the float -0.0), anything else Float.
struct JsonValue {
  JsonKind kind = JsonKind::Null;
  bool boolean = false;
  uint64_t unsigned_value = 0;
  int64_t negative_value = 0;
  double float_value = 0;
  std::string string;                                      // String
  std::vector<JsonValue> items;                            // Array
  std::vector<std::pair<std::string, JsonValue>> members;  // Object: document order, duplicates kept

  static JsonValue null_value() { return {}; }
  static JsonValue from_bool(bool v);
  static JsonValue from_unsigned(uint64_t v);
  // Zero and positive values are stored as Unsigned.
  static JsonValue from_signed(int64_t v);
  static JsonValue from_float(double v);
  static JsonValue from_string(std::string v);
  static JsonValue array(std::vector<JsonValue> items = {});
  static JsonValue object(std::vector<std::pair<std::string, JsonValue>> members = {});

  bool is_null() const { return kind == JsonKind::Null; }
  bool is_bool() const { return kind == JsonKind::Bool; }
  bool is_number() const {
    return kind == JsonKind::Unsigned || kind == JsonKind::Negative || kind == JsonKind::Float;
  }
  bool is_integer() const { return kind == JsonKind::Unsigned || kind == JsonKind::Negative; }
  bool is_string() const { return kind == JsonKind::String; }
  bool is_array() const { return kind == JsonKind::Array; }
  bool is_object() const { return kind == JsonKind::Object; }

  // First member with this key, or null when absent or not an object.
  const JsonValue* find(std::string_view key) const;
  JsonValue* find(std::string_view key);
  // Any number as a double.
  double as_double() const;

  // Adds a member to an object (duplicates kept) and returns its value.
  JsonValue& add(std::string key, JsonValue value);
  // Appends to an array.
  JsonValue& push(JsonValue value);

  // Compares kinds and contents; object members in order.
  bool operator==(const JsonValue& other) const;
};

}  // namespace vv::json
