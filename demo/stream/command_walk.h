#pragma once
// The commands after a cursor with their bodies: either read in turn on the caller's thread (the
// plain walk), or produced ahead on one worker thread and handed over in batches (the ahead
// walk). Both give the same commands, bodies and errors in the same order. The ahead walk also
// frames the messages of packets (see framed_packet).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "demo/errors/demo_error.h"
#include "demo/io/byte_buffer.h"
#include "demo/io/packet_messages.h"
#include "demo/stream/demo_stream.h"

namespace vv::demo {

enum class CommandWalkMode : uint8_t {
  Plain,  // next_demo_command and command_body on the caller's thread
  Ahead,  // a worker thread reads and decompresses ahead of the caller
  Auto,   // Ahead for streams of kAheadMinBytes or more when this thread may run on two processors or more
  // Ahead, but the caller always waits for the worker instead of filling a batch the worker
  // has not started: the caller's own share of the work, for instruction counts.
  WorkerOnly,
};

inline constexpr size_t kAheadMinBytes = size_t{4} << 20;

class CommandWalk {
 public:
  explicit CommandWalk(CommandCursor cursor, CommandWalkMode mode = CommandWalkMode::Auto);
  ~CommandWalk();  // stops and joins the worker, wherever it is
  CommandWalk(const CommandWalk&) = delete;
  CommandWalk& operator=(const CommandWalk&) = delete;

  bool ahead() const { return ahead_ != nullptr; }

  // As next_demo_command: nothing at the end, the next command, or the walk's error (after
  // which the walk stays finished). The command stays valid until the next call.
  DemoExpected<const DemoCommand*> next();
  // As command_body for the command next() gave last; the view stays valid until next().
  DemoExpected<std::span<const uint8_t>> body();
  // For a packet command (DEM_Packet, DEM_SignonPacket) whose wrapper the worker decoded, the
  // messages of its payload framed with the command's limits as next_packet_message does; valid until
  // next(), its error to be moved out once. Nothing for every other command: those are decoded
  // from body().
  std::optional<FramedPacket> framed_packet();

  struct Ahead;
  struct Batch;
  struct WalkedCommand;

 private:
  DemoExpected<const DemoCommand*> next_ahead();

  // The plain walk, and bodies the ahead walk leaves to this thread.
  CommandCursor cursor_;
  DemoCommand command_;
  ByteBuffer body_;
  // The ahead walk: the batch being read and the place in it.
  std::unique_ptr<Ahead> ahead_;
  Batch* batch_ = nullptr;
  WalkedCommand* current_ = nullptr;
  uint64_t batch_number_ = 0;
  size_t in_batch_ = 0;
  bool finished_ = false;
  bool helps_ = true;  // fills a batch the worker has not started
};

}  // namespace vv::demo
