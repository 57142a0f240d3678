#pragma once
// Records: named, ordered field lists mapped onto JSON objects, and the codecs of every field
// type (integers, floats, bool, string, arrays, maps, optionals, nested records, JSON values,
// untagged envelopes).
//
// Declaring a record (beside the struct, in its own namespace):
//
//   const vv::json::RecordDescriptor<Row>& json_descriptor(const Row*);   // header
//
//   const vv::json::RecordDescriptor<Row>& json_descriptor(const Row*) {  // .cpp
//     static const auto d = vv::json::RecordDescriptor<Row>("Row")
//         .required("match_id", &Row::match_id)         // absent key fails the read
//         .defaulted("hero_level", &Row::hero_level)     // absent: the value of Row{}
//         .defaulted("mode", &Row::mode, 3)              // absent from a read: 3
//         .optional("badge", &Row::badge)                // std::optional: absent or null → none
//         .defaulted("pending", &Row::pending).never_written()
//         .required("when", &Row::when).reader(read_when);  // Status read_when(JsonSource&, T&)
//     return d;
//   }
//
// `.null_as_absent()` on the descriptor reads a member whose value is null as if its key were
// absent (for answers made from protobuf messages, whose unset fields arrive as null): a
// defaulted field keeps its default, a required one still fails.
//
// Prefer member initializers for stated defaults: an explicit default applies only when the
// key is absent from a read, while an absent record-typed field (and a value built in code)
// takes the record's T{}.
// `field(key, member)` picks optional for std::optional members, required otherwise.
// A record reads from `{...}` (members by key, extra keys skipped, duplicates of a field
// fail) or from `[...]` (values in field order). Every read starts from T{}.
//
// Custom field types: specialize JsonCodec<T> with
//   static std::string expected();                       // "a string", "u32", "struct X"
//   static vv::Status read(JsonSource&, T&);
//   static void write(JsonWriter&, const T&);

// Sections:
//   codecs
//   scalars
//   containers
//   records
//   untagged envelopes
//   string enums
//   documents
//   the registry

#include <fmt/format.h>

#include <algorithm>
#include <any>
#include <array>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "src/core/result.h"
#include "src/records/json/json_reader.h"
#include "src/records/json/json_value.h"
#include "src/records/json/json_writer.h"

namespace vv::json {

// ---- codecs ----

template <class T>
struct JsonCodec;

template <class T>
concept JsonReadable = requires(JsonSource& s, T& v) {
  { JsonCodec<T>::read(s, v) } -> std::same_as<vv::Status>;
};

// Reads or writes one value of any supported type (for custom readers and writers).
template <class T>
vv::Status json_read(JsonSource& src, T& out) {
  return JsonCodec<T>::read(src, out);
}
template <class T>
void json_write(JsonWriter& w, const T& v) {
  JsonCodec<T>::write(w, v);
}

// ---- scalars ----

namespace detail {

template <class I>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<I, uint8_t>) return "u8";
  else if constexpr (std::is_same_v<I, uint16_t>) return "u16";
  else if constexpr (std::is_same_v<I, uint32_t>) return "u32";
  else if constexpr (std::is_same_v<I, uint64_t>) return "u64";
  else if constexpr (std::is_same_v<I, int8_t>) return "i8";
  else if constexpr (std::is_same_v<I, int16_t>) return "i16";
  else if constexpr (std::is_same_v<I, int32_t>) return "i32";
  else if constexpr (std::is_same_v<I, int64_t>) return "i64";
  else return "integer";
}

template <class I>
vv::Status read_integer(JsonSource& src, I& out) {
  constexpr std::string_view name = int_name<I>();
  auto t = src.peek();
  if (!t) return std::unexpected(std::move(t.error()));
  if (*t != JsonToken::Number) return src.invalid_type(name);
  auto n = src.read_number();
  if (!n) return std::unexpected(std::move(n.error()));
  switch (n->kind) {
    case JsonKind::Unsigned:
      if (n->unsigned_value > static_cast<uint64_t>(std::numeric_limits<I>::max()))
        return src.invalid_value(describe_number(*n), name);
      out = static_cast<I>(n->unsigned_value);
      return {};
    case JsonKind::Negative:
      if constexpr (std::is_unsigned_v<I>) {
        return src.invalid_value(describe_number(*n), name);
      } else {
        if (n->negative_value < static_cast<int64_t>(std::numeric_limits<I>::min()))
          return src.invalid_value(describe_number(*n), name);
        out = static_cast<I>(n->negative_value);
        return {};
      }
    default:
      return src.fail(fmt::format("invalid type: {}, expected {}", describe_number(*n), name));
  }
}

vv::Status read_f32(JsonSource& src, float& out);
vv::Status read_f64(JsonSource& src, double& out);

// "unknown variant `x`, expected one of `a`, `b`" and its shorter forms.
std::string unknown_variant_text(std::string_view found, std::span<const std::string_view> names);

template <class F>
struct callable_traits : callable_traits<decltype(&F::operator())> {};
template <class R, class A, class B>
struct callable_traits<R (*)(A, B)> {
  using first = A;
  using second = B;
};
template <class C, class R, class A, class B>
struct callable_traits<R (C::*)(A, B) const> {
  using first = A;
  using second = B;
};
template <class C, class R, class A, class B>
struct callable_traits<R (C::*)(A, B)> {
  using first = A;
  using second = B;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

}  // namespace detail

#define VV_JSON_INT_CODEC(I)                                                   \
  template <>                                                                  \
  struct JsonCodec<I> {                                                        \
    static std::string expected() { return std::string(detail::int_name<I>()); } \
    static vv::Status read(JsonSource& s, I& v) { return detail::read_integer(s, v); } \
    static void write(JsonWriter& w, const I& v) {                             \
      if constexpr (std::is_signed_v<I>) w.i64(v); else w.u64(v);              \
    }                                                                          \
  };
VV_JSON_INT_CODEC(uint8_t)
VV_JSON_INT_CODEC(uint16_t)
VV_JSON_INT_CODEC(uint32_t)
VV_JSON_INT_CODEC(uint64_t)
VV_JSON_INT_CODEC(int8_t)
VV_JSON_INT_CODEC(int16_t)
VV_JSON_INT_CODEC(int32_t)
VV_JSON_INT_CODEC(int64_t)
#undef VV_JSON_INT_CODEC

template <>
struct JsonCodec<bool> {
  static std::string expected() { return "a boolean"; }
  static vv::Status read(JsonSource& s, bool& v);
  static void write(JsonWriter& w, const bool& v) { w.boolean(v); }
};

template <>
struct JsonCodec<float> {
  static std::string expected() { return "f32"; }
  static vv::Status read(JsonSource& s, float& v) { return detail::read_f32(s, v); }
  static void write(JsonWriter& w, const float& v) { w.f32(v); }
};

template <>
struct JsonCodec<double> {
  static std::string expected() { return "f64"; }
  static vv::Status read(JsonSource& s, double& v) { return detail::read_f64(s, v); }
  static void write(JsonWriter& w, const double& v) { w.f64(v); }
};

template <>
struct JsonCodec<std::string> {
  static std::string expected() { return "a string"; }
  static vv::Status read(JsonSource& s, std::string& v);
  static void write(JsonWriter& w, const std::string& v) { w.string(v); }
};

// Any JSON value, kind kept; null included.
template <>
struct JsonCodec<JsonValue> {
  static std::string expected() { return "any valid JSON value"; }
  static vv::Status read(JsonSource& s, JsonValue& v) { return s.read_value(v); }
  static void write(JsonWriter& w, const JsonValue& v) { w.value(v); }
};

// ---- containers ----

// null or absent gives none; anything else is read as T. None and non-finite floats are
// written as null.
template <class T>
struct JsonCodec<std::optional<T>> {
  static std::string expected() { return JsonCodec<T>::expected(); }
  static vv::Status read(JsonSource& s, std::optional<T>& v) {
    auto t = s.peek();
    if (!t) return std::unexpected(std::move(t.error()));
    if (*t == JsonToken::Null) {
      v.reset();
      return s.read_null();
    }
    v.emplace();
    return JsonCodec<T>::read(s, *v);
  }
  static void write(JsonWriter& w, const std::optional<T>& v) {
    if (!v) {
      w.null();
      return;
    }
    if constexpr (std::is_floating_point_v<T>) {
      if (!std::isfinite(*v)) {
        w.null();
        return;
      }
    }
    JsonCodec<T>::write(w, *v);
  }
};

template <class T, class A>
struct JsonCodec<std::vector<T, A>> {
  static std::string expected() { return "a sequence"; }
  static vv::Status read(JsonSource& s, std::vector<T, A>& v) {
    auto t = s.peek();
    if (!t) return std::unexpected(std::move(t.error()));
    if (*t != JsonToken::Array) return s.invalid_type(expected());
    if (auto r = s.begin_array(); !r) return r;
    v.clear();
    for (bool first = true;; first = false) {
      auto more = s.next_element(first);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return {};
      T item{};
      if (auto r = JsonCodec<T>::read(s, item); !r) return r;
      v.push_back(std::move(item));
    }
  }
  static void write(JsonWriter& w, const std::vector<T, A>& v) {
    w.begin_array();
    for (const auto& item : v) JsonCodec<T>::write(w, item);
    w.end_array();
  }
};

// Exactly N elements.
template <class T, size_t N>
struct JsonCodec<std::array<T, N>> {
  static std::string expected() { return fmt::format("an array of length {}", N); }
  static vv::Status read(JsonSource& s, std::array<T, N>& v) {
    auto t = s.peek();
    if (!t) return std::unexpected(std::move(t.error()));
    if (*t != JsonToken::Array) return s.invalid_type(expected());
    if (auto r = s.begin_array(); !r) return r;
    for (size_t i = 0; i <= N; ++i) {
      auto more = s.next_element(i == 0);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) {
        if (i < N) return s.fail(fmt::format("invalid length {}, expected {}", i, expected()));
        return {};
      }
      if (i == N) return s.fail_next("trailing characters");
      if (auto r = JsonCodec<T>::read(s, v[i]); !r) return r;
    }
    return {};
  }
  static void write(JsonWriter& w, const std::array<T, N>& v) {
    w.begin_array();
    for (const auto& item : v) JsonCodec<T>::write(w, item);
    w.end_array();
  }
};

// An array of exactly two values.
template <class A, class B>
struct JsonCodec<std::pair<A, B>> {
  static std::string expected() { return "a tuple of size 2"; }
  static vv::Status read(JsonSource& s, std::pair<A, B>& v) {
    auto t = s.peek();
    if (!t) return std::unexpected(std::move(t.error()));
    if (*t != JsonToken::Array) return s.invalid_type(expected());
    if (auto r = s.begin_array(); !r) return r;
    for (size_t i = 0; i <= 2; ++i) {
      auto more = s.next_element(i == 0);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) {
        if (i < 2) return s.fail(fmt::format("invalid length {}, expected {}", i, expected()));
        return {};
      }
      if (i == 2) return s.fail_next("trailing characters");
      auto r = i == 0 ? JsonCodec<A>::read(s, v.first) : JsonCodec<B>::read(s, v.second);
      if (!r) return r;
    }
    return {};
  }
  static void write(JsonWriter& w, const std::pair<A, B>& v) {
    w.begin_array();
    JsonCodec<A>::write(w, v.first);
    JsonCodec<B>::write(w, v.second);
    w.end_array();
  }
};

namespace detail {

template <class K>
vv::Status parse_map_key(JsonSource& s, const std::string& key, K& out) {
  if constexpr (std::is_same_v<K, std::string>) {
    out = key;
    return {};
  } else {
    static_assert(std::is_integral_v<K>, "map keys are strings or integers");
    const char* b = key.data();
    const char* e = b + key.size();
    auto r = std::from_chars(b, e, out);
    if (key.empty() || r.ec != std::errc() || r.ptr != e || key[0] == '+')
      return s.fail(fmt::format("invalid type: string {}, expected {}", quote_json_string(key), int_name<K>()));
    return {};
  }
}

template <class K>
std::string map_key_text(const K& k) {
  if constexpr (std::is_same_v<K, std::string>) return k;
  else return std::to_string(k);
}

template <class M>
vv::Status read_map(JsonSource& s, M& v) {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  auto t = s.peek();
  if (!t) return std::unexpected(std::move(t.error()));
  if (*t != JsonToken::Object) return s.invalid_type("a map");
  if (auto r = s.begin_object(); !r) return r;
  v.clear();
  std::string key;
  for (bool first = true;; first = false) {
    auto more = s.next_key(first, key);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return {};
    K k{};
    if (auto r = parse_map_key(s, key, k); !r) return r;
    if (auto r = s.colon(); !r) return r;
    V item{};
    if (auto r = JsonCodec<V>::read(s, item); !r) return r;
    v.insert_or_assign(std::move(k), std::move(item));  // a repeated key: the later wins
  }
}

}  // namespace detail

// Keys in ascending order (byte order for strings, numeric for integers); a repeated key
// read keeps the later value.
template <class K, class V, class C, class A>
struct JsonCodec<std::map<K, V, C, A>> {
  static std::string expected() { return "a map"; }
  static vv::Status read(JsonSource& s, std::map<K, V, C, A>& v) { return detail::read_map(s, v); }
  static void write(JsonWriter& w, const std::map<K, V, C, A>& v) {
    w.begin_object();
    for (const auto& [k, item] : v) {
      w.key(detail::map_key_text(k));
      JsonCodec<V>::write(w, item);
    }
    w.end_object();
  }
};

template <class K, class V, class H, class E, class A>
struct JsonCodec<std::unordered_map<K, V, H, E, A>> {
  static std::string expected() { return "a map"; }
  static vv::Status read(JsonSource& s, std::unordered_map<K, V, H, E, A>& v) { return detail::read_map(s, v); }
  static void write(JsonWriter& w, const std::unordered_map<K, V, H, E, A>& v) {
    std::vector<const typename std::unordered_map<K, V, H, E, A>::value_type*> sorted;
    sorted.reserve(v.size());
    for (const auto& kv : v) sorted.push_back(&kv);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
    w.begin_object();
    for (const auto* kv : sorted) {
      w.key(detail::map_key_text(kv->first));
      JsonCodec<V>::write(w, kv->second);
    }
    w.end_object();
  }
};

// ---- records ----

enum class Absence {
  Required,   // an absent key fails the read
  Optional,   // absent (or null, by the optional type) gives none
  Defaulted,  // absent gives the default
};

template <class T>
class RecordDescriptor {
 public:
  struct Field {
    std::string key;
    Absence absence = Absence::Required;
    bool written = true;
    std::type_index type = typeid(void);
    std::any member;  // M T::*
    std::function<vv::Status(JsonSource&, T&)> read;
    std::function<void(JsonWriter&, const T&)> write;
    std::function<void(T&)> set_default;  // empty: keep the value of T{}
  };

  explicit RecordDescriptor(std::string name)
      : name_(name), description_("struct " + name) {}
  // A record-shaped alternative of an untagged envelope: "struct variant {}::{}".
  static RecordDescriptor variant(std::string_view envelope, std::string_view variant_name) {
    RecordDescriptor d(fmt::format("{}::{}", envelope, variant_name));
    d.description_ = fmt::format("struct variant {}::{}", envelope, variant_name);
    return d;
  }

  template <class M>
  RecordDescriptor& required(std::string key, M T::*member) {
    return add(std::move(key), member, Absence::Required);
  }
  template <class M>
  RecordDescriptor& optional(std::string key, std::optional<M> T::*member) {
    return add(std::move(key), member, Absence::Optional);
  }
  template <class M>
  RecordDescriptor& defaulted(std::string key, M T::*member) {
    return add(std::move(key), member, Absence::Defaulted);
  }
  template <class M, class D>
  RecordDescriptor& defaulted(std::string key, M T::*member, D value) {
    add(std::move(key), member, Absence::Defaulted);
    fields_.back().set_default = [member, v = M(std::move(value))](T& t) { t.*member = v; };
    return *this;
  }
  // Optional for std::optional members, required otherwise.
  template <class M>
  RecordDescriptor& field(std::string key, M T::*member) {
    return add(std::move(key), member, detail::is_optional<M>::value ? Absence::Optional : Absence::Required);
  }

  // A null member reads as an absent key.
  RecordDescriptor& null_as_absent() {
    null_as_absent_ = true;
    return *this;
  }
  bool nulls_read_as_absent() const { return null_as_absent_; }

  // Modifiers of the field added last.
  RecordDescriptor& never_written() {
    fields_.back().written = false;
    return *this;
  }
  // fn: vv::Status(JsonSource&, M&), M the member's type.
  template <class F>
  RecordDescriptor& reader(F fn) {
    using M = std::remove_reference_t<typename detail::callable_traits<F>::second>;
    M T::*member = member_of<M>();
    fields_.back().read = [member, fn](JsonSource& s, T& t) -> vv::Status { return fn(s, t.*member); };
    return *this;
  }
  // fn: void(JsonWriter&, const M&).
  template <class F>
  RecordDescriptor& writer(F fn) {
    using M = std::remove_cvref_t<typename detail::callable_traits<F>::second>;
    M T::*member = member_of<M>();
    fields_.back().write = [member, fn](JsonWriter& w, const T& t) { fn(w, t.*member); };
    return *this;
  }

  const std::string& name() const { return name_; }
  // "struct {}" or "struct variant {}::{}".
  const std::string& description() const { return description_; }
  // "struct {} with {} elements" ("with 1 element").
  std::string length_text() const {
    return fmt::format("{} with {} element{}", description_, fields_.size(), fields_.size() == 1 ? "" : "s");
  }
  size_t field_count() const { return fields_.size(); }
  const std::vector<Field>& fields() const { return fields_; }
  bool wholly_defaulted() const {
    for (const auto& f : fields_)
      if (f.absence != Absence::Defaulted) return false;
    return true;
  }
  int find(std::string_view key) const {
    for (size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i].key == key) return static_cast<int>(i);
    return -1;
  }

  vv::Status read(JsonSource& s, T& out) const;
  void write(JsonWriter& w, const T& v) const {
    w.begin_object();
    for (const auto& f : fields_) {
      if (!f.written) continue;
      w.key(f.key);
      f.write(w, v);
    }
    w.end_object();
  }

 private:
  template <class M>
  RecordDescriptor& add(std::string key, M T::*member, Absence absence) {
    Field f;
    f.key = std::move(key);
    f.absence = absence;
    f.type = typeid(M);
    f.member = member;
    f.read = [member](JsonSource& s, T& t) { return JsonCodec<M>::read(s, t.*member); };
    f.write = [member](JsonWriter& w, const T& t) { JsonCodec<M>::write(w, t.*member); };
    fields_.push_back(std::move(f));
    return *this;
  }
  template <class M>
  M T::*member_of() const {
    // Throws std::bad_any_cast when the function's type is not the member's.
    return std::any_cast<M T::*>(fields_.back().member);
  }
  vv::Status resolve_absent(JsonSource& s, T& out, size_t from, const std::vector<char>& seen,
                            bool array_form, size_t count) const;

  std::string name_;
  std::string description_;
  std::vector<Field> fields_;
  bool null_as_absent_ = false;
};

template <class T>
vv::Status RecordDescriptor<T>::resolve_absent(JsonSource& s, T& out, size_t from, const std::vector<char>& seen,
                                               bool array_form, size_t count) const {
  for (size_t i = from; i < fields_.size(); ++i) {
    if (!array_form && seen[i]) continue;
    const Field& f = fields_[i];
    if (array_form) {
      if (f.absence != Absence::Defaulted)
        return s.fail(fmt::format("invalid length {}, expected {}", count, length_text()));
    } else if (f.absence == Absence::Required) {
      return s.fail(fmt::format("missing field `{}`", f.key));
    }
  }
  for (size_t i = from; i < fields_.size(); ++i)
    if ((array_form || !seen[i]) && fields_[i].set_default) fields_[i].set_default(out);
  return {};
}

template <class T>
vv::Status RecordDescriptor<T>::read(JsonSource& s, T& out) const {
  out = T{};
  auto t = s.peek();
  if (!t) return std::unexpected(std::move(t.error()));
  if (*t == JsonToken::Object) {
    if (auto r = s.begin_object(); !r) return r;
    std::vector<char> seen(fields_.size(), 0);
    std::string key;
    for (bool first = true;; first = false) {
      auto more = s.next_key(first, key);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      int i = find(key);
      if (i >= 0 && seen[i]) return s.fail(fmt::format("duplicate field `{}`", key));
      if (auto r = s.colon(); !r) return r;
      if (i < 0) {
        if (auto r = s.skip_value(); !r) return r;
        continue;
      }
      if (null_as_absent_) {
        auto v = s.peek();
        if (!v) return std::unexpected(std::move(v.error()));
        if (*v == JsonToken::Null) {
          if (auto r = s.read_null(); !r) return r;
          continue;
        }
      }
      seen[i] = 1;
      if (auto r = fields_[i].read(s, out); !r) return r;
    }
    return resolve_absent(s, out, 0, seen, false, 0);
  }
  if (*t == JsonToken::Array) {
    if (auto r = s.begin_array(); !r) return r;
    static const std::vector<char> none;
    for (size_t i = 0; i < fields_.size(); ++i) {
      auto more = s.next_element(i == 0);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return resolve_absent(s, out, i, none, true, i);
      if (auto r = fields_[i].read(s, out); !r) return r;
    }
    auto more = s.next_element(fields_.empty());
    if (!more) return std::unexpected(std::move(more.error()));
    if (*more) return s.fail_next("trailing characters");
    return {};
  }
  return s.invalid_type(description_);
}

template <class T>
concept JsonRecord = requires(const T* p) {
  { json_descriptor(p) } -> std::same_as<const RecordDescriptor<T>&>;
};

template <class T>
const RecordDescriptor<T>& descriptor_of() {
  return json_descriptor(static_cast<const T*>(nullptr));
}

template <JsonRecord T>
struct JsonCodec<T> {
  static std::string expected() { return descriptor_of<T>().description(); }
  static vv::Status read(JsonSource& s, T& v) { return descriptor_of<T>().read(s, v); }
  static void write(JsonWriter& w, const T& v) { descriptor_of<T>().write(w, v); }
};

// ---- untagged envelopes ----

// A union of alternatives without a tag member. T derives from (or is used like) a
// std::variant of the alternatives. Reading buffers the value as a JsonValue tree, then tries
// the alternatives in declared order; the first that reads wins. Writing writes the held one.
//
//   struct SaltsEnvelope : std::variant<SaltsInfo, Other> { using variant::variant; };
//   const UntaggedDescriptor<SaltsEnvelope>& json_untagged(const SaltsEnvelope*);
//   ... static const auto d = UntaggedDescriptor<SaltsEnvelope>("SaltsEnvelope")
//           .alternative<SaltsInfo>().alternative<Other>();
template <class T>
class UntaggedDescriptor {
 public:
  explicit UntaggedDescriptor(std::string name) : name_(std::move(name)) {}

  template <class A>
  UntaggedDescriptor& alternative() {
    reads_.push_back([](const JsonValue& tree, T& out) {
      TreeSource src(tree);
      A a{};
      if (!JsonCodec<A>::read(src, a)) return false;
      if constexpr (requires { out.template emplace<A>(std::move(a)); })
        out.template emplace<A>(std::move(a));
      else
        out = T(std::move(a));
      return true;
    });
    if constexpr (requires(const T& t) { std::get_if<A>(&t); }) {
      writes_.push_back([](JsonWriter& w, const T& v) {
        if (const A* a = std::get_if<A>(&v)) {
          JsonCodec<A>::write(w, *a);
          return true;
        }
        return false;
      });
    }
    return *this;
  }

  const std::string& name() const { return name_; }

  vv::Status read(JsonSource& s, T& out) const {
    JsonValue tree;
    if (auto r = s.read_value(tree); !r) return r;
    for (const auto& try_read : reads_)
      if (try_read(tree, out)) return {};
    return vv::fail(fmt::format("data did not match any variant of untagged enum {}", name_));
  }
  void write(JsonWriter& w, const T& v) const {
    for (const auto& try_write : writes_)
      if (try_write(w, v)) return;
    w.null();
  }

 private:
  std::string name_;
  std::vector<std::function<bool(const JsonValue&, T&)>> reads_;
  std::vector<std::function<bool(JsonWriter&, const T&)>> writes_;
};

template <class T>
concept JsonUntagged = requires(const T* p) {
  { json_untagged(p) } -> std::same_as<const UntaggedDescriptor<T>&>;
};

template <JsonUntagged T>
struct JsonCodec<T> {
  static std::string expected() { return json_untagged(static_cast<const T*>(nullptr)).name(); }
  static vv::Status read(JsonSource& s, T& v) { return json_untagged(static_cast<const T*>(nullptr)).read(s, v); }
  static void write(JsonWriter& w, const T& v) { json_untagged(static_cast<const T*>(nullptr)).write(w, v); }
};

// ---- string enums ----

// Reads a string naming one of `names` (paired with its value); other strings fail with
// "unknown variant `{}`, expected one of `a`, `b`".
template <class E>
vv::Status read_string_enum(JsonSource& s, E& out, std::span<const std::pair<std::string_view, E>> names) {
  std::string text;
  if (auto r = JsonCodec<std::string>::read(s, text); !r) return r;
  for (const auto& [n, v] : names) {
    if (n == text) {
      out = v;
      return {};
    }
  }
  std::vector<std::string_view> list;
  for (const auto& p : names) list.push_back(p.first);
  return s.fail(detail::unknown_variant_text(text, list));
}

// Reads a unit variant: a string naming one of `names`, or an object with exactly one member
// named so whose value is null ({"Name": null}). `expected` names the enum in type errors
// ("enum ItemSlot").
template <class E>
vv::Status read_unit_variant(JsonSource& s, E& out, std::span<const std::pair<std::string_view, E>> names,
                             std::string_view expected) {
  auto t = s.peek();
  if (!t) return std::unexpected(std::move(t.error()));
  if (*t == JsonToken::String) return read_string_enum(s, out, names);
  if (*t != JsonToken::Object) return s.invalid_type(expected);
  if (auto r = s.begin_object(); !r) return r;
  std::string key;
  auto more = s.next_key(true, key);
  if (!more) return std::unexpected(std::move(more.error()));
  if (!*more) return s.fail(fmt::format("invalid type: empty map, expected {}", expected));
  const std::pair<std::string_view, E>* found = nullptr;
  for (const auto& p : names)
    if (p.first == key) found = &p;
  if (!found) {
    std::vector<std::string_view> list;
    for (const auto& p : names) list.push_back(p.first);
    return s.fail(detail::unknown_variant_text(key, list));
  }
  if (auto r = s.colon(); !r) return r;
  auto value = s.peek();
  if (!value) return std::unexpected(std::move(value.error()));
  if (*value != JsonToken::Null) return s.invalid_type("unit variant");
  if (auto r = s.read_null(); !r) return r;
  more = s.next_key(false, key);
  if (!more) return std::unexpected(std::move(more.error()));
  if (*more) return s.fail(fmt::format("invalid type: map with more than one member, expected {}", expected));
  out = found->second;
  return {};
}

// ---- documents ----

// Reads one document: the value, then only whitespace.
template <class T>
vv::Result<T> read_json(std::string_view text) {
  TextSource src(text);
  T out{};
  if (auto r = JsonCodec<T>::read(src, out); !r) return std::unexpected(std::move(r.error()));
  if (auto r = src.finish(); !r) return std::unexpected(std::move(r.error()));
  return out;
}

// Reads from a buffered tree; errors carry no position.
template <class T>
vv::Result<T> read_json(const JsonValue& tree) {
  TreeSource src(tree);
  T out{};
  if (auto r = JsonCodec<T>::read(src, out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

template <class T>
std::string write_json(const T& value, JsonLayout layout = JsonLayout::Compact) {
  JsonWriter w(layout);
  JsonCodec<T>::write(w, value);
  return w.take();
}

// ---- the registry ----

// The registry of every record name: field count, whether all fields are defaulted, where
// the record lives.
struct RegisteredRecord {
  std::string_view name;
  int fields;  // -1 for an envelope
  bool all_defaulted;
  std::string_view lives_in;
};
const RegisteredRecord* find_registered_record(std::string_view name);

}  // namespace vv::json
