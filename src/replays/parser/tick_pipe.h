#pragma once
// The per-tick handler on a thread of its own, beside the decoder: each finished tick's changes
// (the values the decoder logged, copies of the entities changed otherwise, the events and the
// messages) go through a ring of records to a copy of the entities that the handler reads, so
// the handler of one tick runs while the next ones decode. The handler sees every tick in order,
// with the same entities and messages as on the decoder's thread.
#include <memory>
#include <vector>

#include "demo/entity/entities.h"
#include "demo/parser/playback/message_filter.h"
#include "src/replays/parser/replay_parse_state.h"

namespace vv {

class ReplayTickHandler;

class TickPipe {
 public:
  // Copies the entities and starts the handler thread; from then on the table logs its
  // changes. None when no thread can be started.
  static std::unique_ptr<TickPipe> start(demo::EntityState& entities, const ReplayTickHandler& ticks,
                                         ReplayParseState& state);
  // Stops the handler thread after the ticks handed over (what it throws then is dropped).
  ~TickPipe();
  TickPipe(const TickPipe&) = delete;
  TickPipe& operator=(const TickPipe&) = delete;

  // The finished tick, before the entity state's per-tick records are reset: the collected
  // messages are taken, and the filter gets the emptied ones of an earlier tick to reuse.
  void hand_over(demo::EntityState& entities, demo::MessageFilter& filter);
  // Waits until every tick handed over is handled and stops the log; rethrows what the handler
  // threw (no tick after that one was handled).
  void finish(demo::EntityState& entities);

  struct Shared;

 private:
  explicit TickPipe(std::unique_ptr<Shared> shared);
  std::unique_ptr<Shared> shared_;
};

}  // namespace vv
