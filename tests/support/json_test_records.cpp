/*
 * Builds the tables that tie JSON keys to the members of the test records. The type of the pointer
 * passed in selects the overload; the pointer itself is unnamed and never read, so its value does
 * not matter. Each table is a function-local static, built on the first call and handed out by
 * reference afterwards. Records nest through their members, as MatchesStore holds MatchRow, which
 * holds PlayerRow, and each level has its own table. The envelope's table instead lists two
 * alternative records.
 */
#include "tests/support/json_test_records.h"

namespace vv::json::testing {

const RecordDescriptor<IdName>& json_descriptor(const IdName*) {
  // The static storage is what keeps the returned reference valid after the call. The key is a
  // separate string from the member pointer, so renaming a member leaves the JSON key as it was.
  static const auto d = RecordDescriptor<IdName>("IdName").required("id", &IdName::id).required("name", &IdName::name);
  return d;
}

const RecordDescriptor<U32Box>& json_descriptor(const U32Box*) {
  static const auto d = RecordDescriptor<U32Box>("U32Box").required("v", &U32Box::v);
  return d;
}

const RecordDescriptor<PlayerRow>& json_descriptor(const PlayerRow*) {
  // The name member is a std::optional registered through field, while the optional members of
  // AllTypes and SaltsInfo go through optional.
  static const auto d = RecordDescriptor<PlayerRow>("PlayerRow")
                            .required("account_id", &PlayerRow::account_id)
                            .field("name", &PlayerRow::name);
  return d;
}

const RecordDescriptor<MatchRow>& json_descriptor(const MatchRow*) {
  static const auto d = RecordDescriptor<MatchRow>("MatchRow")
                            .required("match_id", &MatchRow::match_id)
                            .defaulted("players", &MatchRow::players);
  return d;
}

const RecordDescriptor<MatchesStore>& json_descriptor(const MatchesStore*) {
  static const auto d = RecordDescriptor<MatchesStore>("MatchesStore").defaulted("matches", &MatchesStore::matches);
  return d;
}

const RecordDescriptor<Nested>& json_descriptor(const Nested*) {
  // The vector and the map are required here, whereas the containers in MatchRow, Defaults and
  // AllTypes are defaulted.
  static const auto d = RecordDescriptor<Nested>("Nested")
                            .required("a", &Nested::a)
                            .required("b", &Nested::b)
                            .required("c", &Nested::c);
  return d;
}

const RecordDescriptor<Defaults>& json_descriptor(const Defaults*) {
  // The 7 differs from the member's own initializer of 0, so a default-constructed Defaults has a
  // count of 0, not the default stated here.
  static const auto d = RecordDescriptor<Defaults>("Defaults")
                            .defaulted("count", &Defaults::count, 7)
                            .defaulted("tags", &Defaults::tags)
                            .defaulted("flag", &Defaults::flag);
  return d;
}

namespace {

// A number, or the same number as a decimal string.
vv::Status read_loose_id(JsonSource& s, uint64_t& out) {
  auto t = s.peek();
  if (!t) return std::unexpected(t.error());
  // Whatever is not a string, null included, is left to the ordinary integer reader, whose status
  // is returned unchanged.
  if (*t != JsonToken::String) return json_read(s, out);
  std::string text;
  if (auto r = s.read_string(text); !r) return r;
  // On an unsigned type from_chars takes digits only, with no leading space or sign, and reports a
  // number above the 64-bit range as an error.
  auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  // The end pointer must reach the end of the text: "12x" parses as 12 but stops at the x, so it
  // is refused, although out already holds 12. "007" is accepted as 7.
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size())
    return s.invalid_value("string " + quote_json_string(text), "a decimal id");
  return {};
}

}  // namespace

const RecordDescriptor<AllTypes>& json_descriptor(const AllTypes*) {
  using T = AllTypes;
  // reader and never_written carry no key, so they act on the field registered just before them:
  // loose_id and local_only. A field inserted in between would take the setting instead.
  static const auto d = RecordDescriptor<T>("AllTypes")
                            .required("s", &T::s)
                            .required("b", &T::b)
                            .required("u8", &T::u8)
                            .required("u16", &T::u16)
                            .required("u32", &T::u32)
                            .required("u64", &T::u64)
                            .required("i32", &T::i32)
                            .required("i64", &T::i64)
                            .required("f32", &T::f32)
                            .required("f64", &T::f64)
                            .defaulted("list", &T::list)
                            .defaulted("by_name", &T::by_name)
                            .defaulted("by_id", &T::by_id)
                            .defaulted("nested", &T::nested)
                            .optional("opt_u32", &T::opt_u32)
                            .optional("opt_f32", &T::opt_f32)
                            .defaulted("any", &T::any)
                            .optional("opt_any", &T::opt_any)
                            .defaulted("loose_id", &T::loose_id)
                            .reader(read_loose_id)
                            .defaulted("local_only", &T::local_only)
                            .never_written();
  return d;
}

const RecordDescriptor<SaltsInfo>& json_descriptor(const SaltsInfo*) {
  static const auto d = RecordDescriptor<SaltsInfo>("SaltsInfo")
                            .required("match_id", &SaltsInfo::match_id)
                            .optional("cluster_id", &SaltsInfo::cluster_id);
  return d;
}

const RecordDescriptor<SaltsWrapped>& json_descriptor(const SaltsWrapped*) {
  static const auto d =
      RecordDescriptor<SaltsWrapped>::variant("TestEnvelope", "Wrapped").required("data", &SaltsWrapped::data);
  return d;
}

const UntaggedDescriptor<TestEnvelope>& json_untagged(const TestEnvelope*) {
  // The order is the same as in the TestEnvelope variant. For example, {"match_id": 5} lacks the
  // data key that the wrapped form requires, so it can only be the bare record.
  static const auto d =
      UntaggedDescriptor<TestEnvelope>("TestEnvelope").alternative<SaltsWrapped>().alternative<SaltsInfo>();
  return d;
}

}  // namespace vv::json::testing
