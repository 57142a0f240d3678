/*
 * Builds demo errors and turns them into text. Command and packet-message errors own the error
 * they wrap, and append_display follows that chain from the outside in, so the text runs from the
 * place to the cause. The entity wrappers instead flatten the inner error to text at once: their
 * result is a Parse, and the inner type can no longer be queried. Owning the inner error through
 * unique_ptr makes DemoError movable but not copyable.
 */
#include "demo/errors/demo_error.h"

#include <cstring>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

namespace vv::demo {

namespace {

// The demo command kinds by number, as the demo format names them.
std::string_view command_kind_name(int32_t kind) {
  // The position is the kind number, so the order must not change: 0 is stop, 8 is signon packet,
  // 18 is recovery.
  static constexpr std::string_view kNames[] = {
      "stop",         "file header",     "file info",        "sync tick",      "send tables",
      "class info",   "string tables",   "packet",           "signon packet",  "console command",
      "custom data",  "custom data callbacks", "user command", "full packet",  "save game",
      "spawn groups", "animation data",  "animation header", "recovery"};
  // A negative or too large kind gives an empty name, and the caller then prints the bare number.
  return kind >= 0 && size_t(kind) < std::size(kNames) ? kNames[size_t(kind)] : std::string_view();
}

// An absent kind means the header did not read. Kind 25 has no name, so at offset 16 it reads
// "command 25 at byte 16".
void append_command_place(std::string& out, const demo_err::Command& x) {
  if (!x.kind) {
    fmt::format_to(std::back_inserter(out), "the command header at byte {}", x.offset);
  } else if (const std::string_view name = command_kind_name(*x.kind); !name.empty()) {
    fmt::format_to(std::back_inserter(out), "command {} ({}) at byte {}", *x.kind, name, x.offset);
  } else {
    fmt::format_to(std::back_inserter(out), "command {} at byte {}", *x.kind, x.offset);
  }
  // A negative tick is put into words instead of shown as a number; an absent one adds nothing.
  if (x.tick && *x.tick < 0) out += ", before the first tick";
  if (x.tick && *x.tick >= 0) fmt::format_to(std::back_inserter(out), ", tick {}", *x.tick);
}

// Appends to one shared string and recurses for wrapped errors. A Command of kind 7 at byte 16,
// tick 127, around UnexpectedEnd{16, 3} gives "command 7 (packet) at byte 16, tick 127: unexpected
// end of data: needed 16 bits, have 3".
void append_display(std::string& out, const DemoError& e) {
  using namespace demo_err;
  std::visit(
      [&out](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Io>) {
          out += "IO error: ";
          out += x.message;
        } else if constexpr (std::is_same_v<T, MagicMismatch>) {
          // The bytes found are printed as decimal numbers, so unprintable ones stay visible.
          fmt::format_to(std::back_inserter(out),
                         "invalid demo file: magic bytes mismatch (expected PBDEMS2\\0, got [{}])",
                         fmt::join(x.found, ", "));
        } else if constexpr (std::is_same_v<T, UnexpectedEnd>) {
          fmt::format_to(std::back_inserter(out), "unexpected end of data: needed {} bits, have {}", x.needed,
                         x.have);
        } else if constexpr (std::is_same_v<T, Decompression>) {
          out += "decompression error: ";
          out += x.message;
        } else if constexpr (std::is_same_v<T, LimitExceeded>) {
          fmt::format_to(std::back_inserter(out), "{} exceeds decode limit: {} > {}", x.label, x.actual, x.limit);
        } else if constexpr (std::is_same_v<T, Reserve>) {
          fmt::format_to(std::back_inserter(out), "could not reserve {} bytes for {}", x.size, x.label);
        } else if constexpr (std::is_same_v<T, Command>) {
          append_command_place(out, x);
          out += ": ";
          // A wrapper without an inner error ends after the colon.
          if (x.inner) append_display(out, *x.inner);
        } else if constexpr (std::is_same_v<T, PacketMessage>) {
          if (x.message_type)
            fmt::format_to(std::back_inserter(out), "packet message {} at bit {}: ", *x.message_type, x.bit);
          else
            fmt::format_to(std::back_inserter(out), "the packet message at bit {} (its type does not read): ", x.bit);
          if (x.inner) append_display(out, *x.inner);
        } else {
          // Parse is the one alternative left here. A new alternative without its own branch would
          // land here too, and fail to compile unless it has a text member.
          out += "parse error: ";
          out += x.text;
        }
      },
      e.v);
}

}  // namespace

// The caller must supply at least 8 readable bytes; they are copied, so the pointer need not
// outlive the call.
DemoError DemoError::magic_mismatch(const uint8_t* first8) {
  demo_err::MagicMismatch m;
  std::memcpy(m.found.data(), first8, 8);
  return {std::move(m)};
}

DemoError DemoError::command(uint64_t offset, std::optional<int32_t> kind, std::optional<int32_t> tick,
                             DemoError inner) {
  // The inner error moves to the heap because DemoError can't contain itself by value.
  return {demo_err::Command{offset, kind, tick, std::make_unique<DemoError>(std::move(inner))}};
}

DemoError DemoError::packet_message(uint64_t bit, std::optional<uint32_t> type, DemoError inner) {
  return {demo_err::PacketMessage{bit, type, std::make_unique<DemoError>(std::move(inner))}};
}

std::string command_place_text(uint64_t offset, std::optional<int32_t> kind, std::optional<int32_t> tick) {
  std::string out;
  // Only the place is printed, which never reads the inner error, so null is enough.
  append_command_place(out, demo_err::Command{offset, kind, tick, nullptr});
  return out;
}

std::string DemoError::display() const {
  std::string out;
  append_display(out, *this);
  return out;
}

std::string demo_error_display(const DemoError& e) { return e.display(); }

std::string escape_debug_text(std::string_view s) {
  std::string out;
  // Room for the two quotes; escapes may still make the string grow.
  out.reserve(s.size() + 2);
  out += '"';
  for (char ch : s) {
    // Where char is signed, bytes from 0x80 up would be negative and fall under the
    // control-character test. As unsigned they pass through unchanged, which keeps UTF-8 text
    // intact.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F)
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", c);
        else
          out += ch;
    }
  }
  out += '"';
  return out;
}

DemoError wrap_baseline_error(std::string_view class_name, int32_t class_id, const DemoError& inner) {
  return DemoError::parse(fmt::format("baseline for {} (class_id {}): {}", class_name, class_id, inner.display()));
}

DemoError wrap_create_delta_error(std::string_view class_name, int32_t class_id, const DemoError& inner) {
  return DemoError::parse(
      fmt::format("create delta for {} (class_id {}): {}", class_name, class_id, inner.display()));
}

DemoError wrap_entity_update_error(int32_t index, std::optional<std::string_view> class_name,
                                   const DemoError& inner) {
  // The class name is quoted and the fallback is not, so a class that is really called "no class"
  // can still be told apart.
  const std::string cls = class_name ? "class " + escape_debug_text(*class_name) : std::string("no class");
  return DemoError::parse(fmt::format("entity update #{} ({}): {}", index, cls, inner.display()));
}

DemoError wrap_entity_create_error(int32_t index, const DemoError& inner) {
  return DemoError::parse(fmt::format("entity create #{}: {}", index, inner.display()));
}

// Compares through kSlotMembers, so a limit not listed there is ignored. A new field needs an
// entry in that table and a higher kSlots.
bool decode_limits_equal(const DecodeLimits& a, const DecodeLimits& b) {
  for (size_t i = 0; i < DecodeLimits::kSlots; ++i)
    if (a.slot(i) != b.slot(i)) return false;
  return true;
}

}  // namespace vv::demo
