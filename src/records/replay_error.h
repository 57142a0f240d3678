#pragma once
// Why a replay file would not open, as the reader found it: a kind the window turns into the
// player's words, the reader's own line kept beside them, and where in the file it happened.
#include <cstdint>
#include <optional>
#include <string>

namespace vv {

enum class ReplayErrorKind : uint8_t {
  Unreadable,    // the file could not be opened or read
  Missing,       // no file at its path
  Empty,         // 0 bytes
  EndsInHeader,  // shorter than a demo's 16-byte header
  NotDeadlock,   // not a demo, or another game's
  NoHeader,      // a demo without its file header
  CutShort,      // stops before the end the game wrote: a download that stopped, or zeros past a point
  Damaged,       // whole, but its bytes do not read at a place
};

// A place in the file: the demo command there (its kind number, none when its header did not
// read) and its tick (negative before the first tick).
struct ReplayErrorPlace {
  uint64_t byte = 0;
  std::optional<int32_t> command;
  std::optional<int32_t> tick;
  bool operator==(const ReplayErrorPlace&) const = default;
};

struct ReplayError {
  ReplayErrorKind kind = ReplayErrorKind::Unreadable;
  std::string text;  // the reader's line
  // Damaged: where the bytes stop reading; CutShort: where the file stops being the game's (its
  // length, or the first of the zeros that fill the rest).
  std::optional<ReplayErrorPlace> place;
  std::string recorded_by;  // NotDeadlock: the game its header names ("Counter-Strike 2"), else empty
  bool operator==(const ReplayError&) const = default;
};

}  // namespace vv
