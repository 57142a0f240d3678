#pragma once
// The error of the playback layer: wraps `DemoError` unchanged and adds protobuf failures.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "demo/errors/demo_error.h"
#include "src/core/protobuf_wire.h"

namespace vv::demo {

using proto::DecodeErrorDescription;
using proto::ProtobufDecodeError;

namespace playback_err {
struct Decode {
  DemoError error;
};
struct Io {
  std::string message;
};
struct MagicMismatch {
  std::array<uint8_t, 8> found{};
};
struct UnexpectedEnd {
  uint64_t needed = 0;
  uint64_t have = 0;
};
struct Protobuf {
  ProtobufDecodeError error;
};
struct Decompression {
  std::string message;
};
struct UnknownCommand {
  uint32_t kind = 0;
};
struct Parse {
  std::string text;
};
}  // namespace playback_err

struct PlaybackError {
  using Variant = std::variant<playback_err::Decode, playback_err::Io, playback_err::MagicMismatch,
                               playback_err::UnexpectedEnd, playback_err::Protobuf, playback_err::Decompression,
                               playback_err::UnknownCommand, playback_err::Parse>;
  Variant v;

  PlaybackError(Variant x) : v(std::move(x)) {}
  // Every demo error becomes `Decode` unchanged; protobuf errors become `Protobuf`.
  PlaybackError(DemoError e) : v(playback_err::Decode{std::move(e)}) {}
  PlaybackError(ProtobufDecodeError e) : v(playback_err::Protobuf{std::move(e)}) {}

  static PlaybackError io(std::string m) { return Variant{playback_err::Io{std::move(m)}}; }
  static PlaybackError magic_mismatch(const uint8_t* first8);
  static PlaybackError parse(std::string t) { return Variant{playback_err::Parse{std::move(t)}}; }
  static PlaybackError decompression(std::string m) { return Variant{playback_err::Decompression{std::move(m)}}; }
  static PlaybackError unknown_command(uint32_t kind) { return Variant{playback_err::UnknownCommand{kind}}; }

  template <class T>
  bool is() const { return std::holds_alternative<T>(v); }
  template <class T>
  const T& as() const { return std::get<T>(v); }

  std::string display() const;
};

template <class T>
using PlaybackExpected = ResultOf<T, PlaybackError>;

inline std::unexpected<PlaybackError> playback_fail(PlaybackError e) {
  return std::unexpected<PlaybackError>(std::move(e));
}

}  // namespace vv::demo
