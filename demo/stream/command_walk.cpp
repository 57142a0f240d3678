#include "demo/stream/command_walk.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "demo/io/decompress.h"
#include "demo/messages/demo_messages.h"
#include "demo/messages/net_messages.h"
#include "src/platform/processors.h"

namespace vv::demo {

namespace {

// Batches in the ring, and the most commands and body bytes in one. The worker fills the ring
// and then sleeps until half of it is free again. A batch holds a few dozen ticks of a match:
// each hand-over costs the playing thread a cache-cold batch and often a wake or a wait, and
// the byte limit still keeps its wait short when it finds the worker in the middle of one.
constexpr size_t kRing = 16;
constexpr size_t kBatchCommands = 64;
constexpr size_t kBatchBytes = size_t{256} << 10;
constexpr size_t kBatchMessages = 4096;
// Bodies larger than this are left to the playing thread, so that a batch's arena stays within
// kBatchBytes + 2 * kLargeBody (a packet's body, and its messages' bodies copied to a byte
// boundary).
constexpr size_t kLargeBody = size_t{256} << 10;
// How often a worker with a full ring looks whether half of it is free again.
constexpr std::chrono::microseconds kFullLook{100};
static_assert(kRing >= 2 && kBatchCommands >= 1);

}  // namespace

struct CommandWalk::WalkedCommand {
  enum class Body : uint8_t {
    Arena,   // decompressed into the batch's arena
    Stored,  // the stored bytes as they are
    Caller,  // read by the playing thread (large bodies, and bodies that fail: it gives the error)
  };
  DemoCommand command;
  size_t body_offset = 0;
  size_t body_size = 0;
  Body body = Body::Caller;
  // A packet's framed messages in the batch's list, and the framing error after them.
  bool framed = false;
  uint32_t messages_begin = 0;
  uint32_t messages_count = 0;
  std::optional<DemoError> framing_error;
};

struct CommandWalk::Batch {
  std::vector<WalkedCommand> commands;  // sized once, `count` in use
  size_t count = 0;
  ByteBuffer arena;                     // the batch's decompressed bodies, end to end
  std::vector<FramedMessage> messages;  // of the framed packets, in order
  std::optional<DemoError> walk_error;  // follows the commands
  bool last = false;                    // nothing follows this batch
};

struct CommandWalk::Ahead {
  CommandCursor cursor;
  std::vector<Batch> batches;
  std::atomic<uint64_t> claimed{0};       // batches taken to be filled, by either thread
  std::atomic<uint64_t> filled{0};        // batches handed over
  std::atomic<uint64_t> freed{0};         // batches handed back
  std::atomic<bool> ended{false};         // the last batch is filled
  std::atomic<bool> stop{false};
  std::thread worker;

  void run();
  void fill(Batch& batch);
  void fill_and_hand_over(uint64_t b);
};

namespace {

// The body of `c` ahead of the playing thread, when that is sure to give what command_body
// gives; otherwise Caller.
void read_body_ahead(const DemoCommand& c, ByteBuffer& arena, CommandWalk::WalkedCommand& w) {
  using Body = CommandWalk::WalkedCommand::Body;
  w.body = Body::Caller;
  const bool packet = c.kind == DEM_Packet || c.kind == DEM_SignonPacket;
  if (!c.compressed && (!packet || c.body.size() > kLargeBody)) {
    w.body = Body::Stored;
    return;
  }
  const size_t at = arena.size();
  size_t n = c.body.size();
  if (c.compressed) {
    auto len = snappy_decompressed_length(c.body);
    if (!len || *len > c.limits.max_decompressed_command_body || *len > kLargeBody) return;
    n = static_cast<size_t>(*len);
  }
  if (!arena.reserve(at + n)) return;
  arena.resize_uninitialized(at + n);
  const std::span<uint8_t> out(arena.data() + at, n);
  if (!c.compressed) {
    // Packets are framed in the arena, so their stored bodies are copied there too.
    if (n) std::memcpy(out.data(), c.body.data(), n);
  } else if (!snappy_decompress_into(c.body, out)) {
    arena.resize_uninitialized(at);
    return;
  }
  w.body_offset = at;
  w.body_size = n;
  w.body = Body::Arena;
}

// The user messages of the usual shape and the packet entities whose wrapper decodes, read here
// for their dispatch; every other body (and the errors of these) is left to the playing thread.
void read_ahead(const uint8_t* bodies, FramedMessage& f) {
  using Read = FramedMessage::Read;
  const std::span<const uint8_t> body(bodies + f.offset, f.size);
  std::span<const uint8_t> data;
  if (f.message_type == svc_UserMessage) {
    if (!read_usual_user_message(body, f.read_first, data)) return;
    f.read = Read::UserMessage;
    f.read_bytes = true;
  } else if (f.message_type == svc_PacketEntities) {
    auto m = decode_packet_entities_message(body);
    if (!m) return;
    f.read = Read::PacketEntities;
    f.read_first = m->updated_entries.value_or(0);
    f.read_second = m->has_pvs_vis_bits_deprecated.value_or(0);
    f.read_bytes = m->entity_data.has_value();
    if (f.read_bytes) data = *m->entity_data;
  } else {
    return;
  }
  if (f.read_bytes) {
    f.read_offset = static_cast<size_t>(data.data() - bodies);
    f.read_size = static_cast<uint32_t>(data.size());
  }
}

// The messages of a packet whose body is in the arena, when its wrapper decodes (otherwise the
// playing thread decodes it from the body and gives the error).
void frame_packet_ahead(CommandWalk::Batch& batch, CommandWalk::WalkedCommand& w) {
  w.framed = false;
  if (w.body != CommandWalk::WalkedCommand::Body::Arena ||
      (w.command.kind != DEM_Packet && w.command.kind != DEM_SignonPacket))
    return;
  auto packet = decode_demo_packet(std::span<const uint8_t>(batch.arena.data() + w.body_offset, w.body_size));
  if (!packet) return;
  size_t payload_offset = w.body_offset, payload_size = 0;
  if (packet->data) {
    payload_offset = static_cast<size_t>(packet->data->data() - batch.arena.data());
    payload_size = packet->data->size();
  }
  const size_t begin = batch.messages.size();
  if (begin > UINT32_MAX) return;
  if (!frame_packet_messages(batch.arena, payload_offset, payload_size, w.command.limits, batch.messages,
                             w.framing_error))
    return;
  for (size_t i = begin; i < batch.messages.size(); ++i) read_ahead(batch.arena.data(), batch.messages[i]);
  w.messages_begin = static_cast<uint32_t>(begin);
  w.messages_count = static_cast<uint32_t>(batch.messages.size() - begin);
  w.framed = true;
}

}  // namespace

void CommandWalk::Ahead::fill(Batch& batch) {
  batch.count = 0;
  batch.arena.clear();
  batch.messages.clear();
  batch.walk_error.reset();
  batch.last = false;
  while (batch.count < batch.commands.size() && batch.arena.size() < kBatchBytes &&
         batch.messages.size() < kBatchMessages && !stop.load(std::memory_order_relaxed)) {
    auto next = next_demo_command(cursor);
    if (!next) {
      batch.walk_error = std::move(next.error());
      batch.last = true;
      return;
    }
    if (!*next) {
      batch.last = true;
      return;
    }
    WalkedCommand& w = batch.commands[batch.count];
    w.command = **next;
    read_body_ahead(w.command, batch.arena, w);
    frame_packet_ahead(batch, w);
    ++batch.count;
  }
}

void CommandWalk::Ahead::fill_and_hand_over(uint64_t b) {
  Batch& batch = batches[b % batches.size()];
  fill(batch);
  if (batch.last) ended.store(true, std::memory_order_relaxed);
  filled.store(b + 1, std::memory_order_release);
  filled.notify_all();
}

// Batches are filled in order by whichever thread claims the next one: this one while it is
// ahead, the playing thread when it finds its next batch not started (this thread descheduled
// or slow). The cursor moves with the claims: a batch is claimed only once the one before it is
// filled.
void CommandWalk::Ahead::run() {
  const uint64_t ring = batches.size();
  for (;;) {
    const uint64_t b = claimed.load();
    for (uint64_t f = filled.load(std::memory_order_acquire); f < b; f = filled.load(std::memory_order_acquire)) {
      if (stop.load()) return;
      filled.wait(f, std::memory_order_acquire);
    }
    if (ended.load(std::memory_order_relaxed)) return;
    if (b - freed.load(std::memory_order_acquire) >= ring) {
      // Full: sleep until half the ring is free, looking now and then instead of being woken. A
      // wake would cost the playing thread a system call; half a ring lasts it much longer than
      // a look's interval, and this thread fills it again faster than the playing thread reads.
      const uint64_t target = b - ring + (ring + 1) / 2;
      while (freed.load(std::memory_order_acquire) < target) {
        if (stop.load()) return;
        std::this_thread::sleep_for(kFullLook);
      }
    }
    if (stop.load(std::memory_order_relaxed)) return;
    uint64_t expected = b;
    if (!claimed.compare_exchange_strong(expected, b + 1)) continue;  // the playing thread took it
    fill_and_hand_over(b);
  }
}

CommandWalk::CommandWalk(CommandCursor cursor, CommandWalkMode mode) : cursor_(cursor) {
  if (mode == CommandWalkMode::Plain) return;
  if (mode == CommandWalkMode::Auto) {
    const size_t left = cursor.window.size() - std::min(cursor.position, cursor.window.size());
    if (left < kAheadMinBytes || platform::allowed_processors() < 2) return;
  }
  helps_ = mode != CommandWalkMode::WorkerOnly;
  auto ahead = std::make_unique<Ahead>();
  ahead->cursor = cursor;
  ahead->batches.resize(kRing);
  for (Batch& b : ahead->batches) {
    b.commands.resize(kBatchCommands);
    // Room for a full batch up front: the arena and the list then never grow in steady state.
    if (!b.arena.reserve(kBatchBytes + 2 * kLargeBody)) return;  // the plain walk
    b.messages.reserve(kBatchMessages);
  }
  try {
    ahead->worker = std::thread([a = ahead.get()] { a->run(); });
  } catch (const std::system_error&) {
    return;  // no thread: the plain walk
  }
  ahead_ = std::move(ahead);
}

CommandWalk::~CommandWalk() {
  if (!ahead_) return;
  ahead_->stop.store(true);  // a worker on a full ring sees it at its next look
  ahead_->worker.join();
}

DemoExpected<const DemoCommand*> CommandWalk::next() {
  if (ahead_) return next_ahead();
  auto n = next_demo_command(cursor_);
  if (!n) return demo_fail(std::move(n.error()));
  if (!*n) return nullptr;
  command_ = **n;
  return &command_;
}

DemoExpected<const DemoCommand*> CommandWalk::next_ahead() {
  current_ = nullptr;
  if (finished_) return nullptr;
  Ahead& a = *ahead_;
  for (;;) {
    if (batch_ && in_batch_ < batch_->count) {
      current_ = &batch_->commands[in_batch_++];
      return &current_->command;
    }
    if (batch_) {
      if (batch_->last) {
        finished_ = true;
        if (batch_->walk_error) return demo_fail(std::move(*batch_->walk_error));
        return nullptr;
      }
      // Handed back.
      batch_ = nullptr;
      ++batch_number_;
      a.freed.store(batch_number_, std::memory_order_release);
    }
    if (a.filled.load(std::memory_order_acquire) <= batch_number_) {
      // Not filled yet: fill it here unless the worker is on it.
      uint64_t expected = batch_number_;
      if (helps_ && a.claimed.compare_exchange_strong(expected, batch_number_ + 1))
        a.fill_and_hand_over(batch_number_);
    }
    for (uint64_t f = a.filled.load(std::memory_order_acquire); f <= batch_number_;
         f = a.filled.load(std::memory_order_acquire))
      a.filled.wait(f, std::memory_order_acquire);
    batch_ = &a.batches[batch_number_ % a.batches.size()];
    in_batch_ = 0;
  }
}

std::optional<FramedPacket> CommandWalk::framed_packet() {
  if (!current_ || !current_->framed) return std::nullopt;
  FramedPacket p;
  p.messages = std::span<const FramedMessage>(batch_->messages).subspan(current_->messages_begin,
                                                                         current_->messages_count);
  p.bodies = batch_->arena.data();
  p.error = current_->framing_error ? &*current_->framing_error : nullptr;
  return p;
}

DemoExpected<std::span<const uint8_t>> CommandWalk::body() {
  if (current_) {
    switch (current_->body) {
      case WalkedCommand::Body::Arena:
        return std::span<const uint8_t>(batch_->arena.data() + current_->body_offset, current_->body_size);
      case WalkedCommand::Body::Stored:
        return current_->command.body;
      case WalkedCommand::Body::Caller:
        if (auto s = command_body(current_->command, body_); !s) return demo_fail(std::move(s.error()));
        return body_.view();
    }
  }
  if (ahead_) return std::span<const uint8_t>{};
  if (auto s = command_body(command_, body_); !s) return demo_fail(std::move(s.error()));
  return body_.view();
}

}  // namespace vv::demo
