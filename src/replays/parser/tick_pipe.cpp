#include "src/replays/parser/tick_pipe.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "src/replays/parser/replay_parser.h"

namespace vv {
namespace {

// Ticks the decoder may be ahead of the handler.
constexpr uint64_t kRing = 64;
// Set in `published` once no tick comes after those published.
constexpr uint64_t kClosed = uint64_t(1) << 63;
// Tries before a waiting side sleeps: the other side hands a tick over every few microseconds.
constexpr int kSpins = 50;
constexpr uint64_t kNever = ~uint64_t(0);
// Ticks handed over before a sleeping handler is woken.
constexpr uint64_t kWakeBatch = 8;

inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Waits until `ready(word)` holds, spinning a little first, then asleep on `word` until it
// reaches `target` (a later point than ready, so that a sleeper is woken once per few ticks):
// the other side stores `word`, then wakes the sleeper once `word` reaches `wake_at`.
template <class Ready>
void await(std::atomic<uint64_t>& word, std::atomic<uint64_t>& wake_at, uint64_t target, Ready ready) {
  for (int i = 0; i < kSpins; ++i) {
    if (ready(word.load(std::memory_order_acquire))) return;
    spin_pause();
  }
  wake_at.store(target);
  for (uint64_t seen = word.load(); !ready(seen) || ((seen & ~kClosed) < target && !(seen & kClosed));
       seen = word.load())
    word.wait(seen);
  wake_at.store(kNever);
}

void store_and_wake(std::atomic<uint64_t>& word, std::atomic<uint64_t>& wake_at, uint64_t value) {
  word.store(value);
  if (value >= wake_at.load()) word.notify_all();
}

}  // namespace

// One finished tick on its way to the handler.
struct TickRecord {
  demo::EntityWriteLog log;
  // The entities to copy whole (sorted, once each) and their copies, from the decoder's table.
  std::vector<uint32_t> whole;
  std::vector<std::optional<demo::Entity>> copies;
  demo::EntityEventList events;
  demo::AppendList<uint32_t> changed;
  std::vector<demo::ClassName> retired;  // the names the events of deleted entities point to
  std::vector<demo::WantedMessage> messages;
  std::shared_ptr<const demo::ClassTableToken> class_table_identity;
  std::shared_ptr<const demo::SerializerSet> serializers;
  size_t slot_count = 0;
  uint64_t live_count = 0;
  float tick_interval = 0.0f;
  int32_t tick = 0;
};

struct TickPipe::Shared {
  const ReplayTickHandler& ticks;
  ReplayParseState& state;
  demo::EntityState mirror;
  std::array<TickRecord, kRing> records;
  // Ticks handed over (with kClosed once no more come) and ticks handled.
  std::atomic<uint64_t> published{0}, handled{0};
  // What wakes a sleeping side: `published` or `handled` reaching this.
  std::atomic<uint64_t> wake_handler{kNever}, wake_decoder{kNever};
  std::exception_ptr thrown;
  std::thread thread;

  Shared(const ReplayTickHandler& t, ReplayParseState& s) : ticks(t), state(s) {}

  void apply(TickRecord& r) {
    auto& slots = mirror.entities.slots;
    if (slots.size() != r.slot_count) slots.resize(r.slot_count);
    // The values of one update come together: the entity is looked up once for them.
    uint32_t last = ~0u;
    demo::FieldMap* fields = nullptr;
    for (const demo::LoggedValue& v : r.log.values) {
      if (v.index() != last) {
        last = v.index();
        fields = last < slots.size() && slots[last] ? &slots[last]->fields : nullptr;
      }
      if (!fields) continue;
      demo::FieldMap::Slot* to = fields->slot_at(v.slot_offset());
      if (to && static_cast<uint32_t>(to->key) == v.key_low) to->value.set_plain_bits(v.bits);
    }
    // After the values: a copy is the entity's state at the tick's end.
    for (size_t k = 0; k < r.whole.size(); ++k)
      if (r.whole[k] < slots.size()) std::swap(slots[r.whole[k]], r.copies[k]);
    std::swap(mirror.entities.events, r.events);
    std::swap(mirror.entities.changed, r.changed);
    std::swap(mirror.entities.retired_names, r.retired);
    mirror.entities.live_count = r.live_count;
    if (mirror.class_table_identity != r.class_table_identity) mirror.class_table_identity = r.class_table_identity;
    if (mirror.serializers != r.serializers) mirror.serializers = r.serializers;
    mirror.tick_interval = r.tick_interval;
    mirror.tick = r.tick;
  }

  void run() {
    for (uint64_t h = 0;; ++h) {
      uint64_t p = 0;
      await(published, wake_handler, h + kWakeBatch, [&](uint64_t v) {
        p = v;
        return (v & ~kClosed) > h || (v & kClosed) != 0;
      });
      if ((p & ~kClosed) <= h) return;
      TickRecord& r = records[h % kRing];
      apply(r);
      if (!thrown) {
        try {
          ticks.on_tick(state, mirror, r.messages);
        } catch (...) {
          thrown = std::current_exception();
        }
      }
      store_and_wake(handled, wake_decoder, h + 1);
    }
  }

  void close() {
    published.fetch_or(kClosed);
    published.notify_all();
    if (thread.joinable()) thread.join();
  }
};

std::unique_ptr<TickPipe> TickPipe::start(demo::EntityState& entities, const ReplayTickHandler& ticks,
                                          ReplayParseState& state) {
  auto shared = std::make_unique<Shared>(ticks, state);
  demo::EntityState& m = shared->mirror;
  m.entities.slots = entities.entities.slots;
  m.entities.live_count = entities.entities.live_count;
  m.class_table_identity = entities.class_table_identity;
  m.serializers = entities.serializers;
  m.tick_interval = entities.tick_interval;
  m.tick = entities.tick;
  Shared* const s = shared.get();
  try {
    s->thread = std::thread([s] { s->run(); });
  } catch (const std::system_error&) {
    return nullptr;
  }
  entities.entities.write_log = &s->records[0].log;
  return std::unique_ptr<TickPipe>(new TickPipe(std::move(shared)));
}

TickPipe::TickPipe(std::unique_ptr<Shared> shared) : shared_(std::move(shared)) {}

TickPipe::~TickPipe() { shared_->close(); }

void TickPipe::hand_over(demo::EntityState& entities, demo::MessageFilter& filter) {
  Shared& s = *shared_;
  const uint64_t p = s.published.load(std::memory_order_relaxed);
  TickRecord& r = s.records[p % kRing];
  demo::EntityTable& table = entities.entities;
  // The entities changed otherwise than through logged values, copied as they are now.
  r.whole.assign(r.log.whole.begin(), r.log.whole.end());
  for (const demo::EntityEvent& e : table.events)
    if (e.kind != demo::EntityEventKind::Updated) r.whole.push_back(e.index);
  std::sort(r.whole.begin(), r.whole.end());
  r.whole.erase(std::unique(r.whole.begin(), r.whole.end()), r.whole.end());
  if (r.copies.size() < r.whole.size()) r.copies.resize(r.whole.size());
  for (size_t k = 0; k < r.whole.size(); ++k) {
    const uint32_t i = r.whole[k];
    if (i < table.slots.size() && table.slots[i])
      r.copies[k] = table.slots[i];
    else
      r.copies[k].reset();
  }
  r.events = table.events;
  r.changed = table.changed;
  // The table's list is cleared after this: it takes the names of a tick already handled.
  std::swap(r.retired, table.retired_names);
  // The handled tick's messages are the filter's spare ones from here on.
  std::swap(r.messages, filter.collected);
  demo::recycle_collected(filter);
  r.class_table_identity = entities.class_table_identity;
  r.serializers = entities.serializers;
  r.slot_count = table.slots.size();
  r.live_count = table.live_count;
  r.tick_interval = entities.tick_interval;
  r.tick = entities.tick;
  store_and_wake(s.published, s.wake_handler, p + 1);
  // The next record, once the handler is done with it.
  await(s.handled, s.wake_decoder, p + 1 - kRing / 2, [&](uint64_t h) { return p + 1 - h < kRing; });
  TickRecord& next = s.records[(p + 1) % kRing];
  next.log.clear();
  table.write_log = &next.log;
}

void TickPipe::finish(demo::EntityState& entities) {
  entities.entities.write_log = nullptr;
  shared_->close();
  if (shared_->thrown) std::rethrow_exception(std::exchange(shared_->thrown, nullptr));
}

}  // namespace vv
