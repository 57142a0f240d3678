/*
 * Keeps byte counts for a thread's current work and passes them to the sink of the innermost live
 * scope. A scope puts a State on top of the thread's chain and takes it off at its end. The free
 * functions change the top State, or do nothing without one, and tell() decides which changes
 * reach the sink.
 */
#include "src/config_manager/work_progress.h"

#include <algorithm>
#include <utility>

namespace vv {

struct WorkProgressScope::State {
  WorkProgressSink sink;
  WorkProgress now;
  uint64_t piece_done = 0, piece_total = 0;  // of the file's current piece (a data part)
  std::chrono::steady_clock::time_point told{};
  std::chrono::steady_clock::time_point quiet_until{};
  State* previous = nullptr;
};

namespace {

thread_local WorkProgressScope::State* g_state = nullptr;

void tell(WorkProgressScope::State& s, bool always) {
  const auto now = std::chrono::steady_clock::now();
  // The quiet time holds back even reports marked `always`; the interval holds back only the
  // others.
  if (now < s.quiet_until || (!always && now - s.told < kWorkProgressEvery)) return;
  s.told = now;
  if (s.sink) s.sink(s.now);
}

}  // namespace

WorkProgressScope::WorkProgressScope(WorkProgressSink sink, std::chrono::milliseconds quiet) : previous_(g_state) {
  g_state = new State{std::move(sink), {}, 0, 0, {}, std::chrono::steady_clock::now() + quiet, previous_};
}

WorkProgressScope::~WorkProgressScope() {
  // Frees the top of the chain, so scopes must end in reverse order on the thread that made them.
  State* mine = g_state;
  g_state = previous_;
  delete mine;
}

void work_expect(uint64_t bytes) {
  if (g_state) g_state->now.total += bytes;
}

void work_begin(std::string doing, std::string file, uint64_t bytes) {
  if (!g_state) return;
  WorkProgress& p = g_state->now;
  if (p.file != file) {
    p.file = std::move(file);
    p.file_done = 0;
    p.file_total = 0;
  }
  p.doing = std::move(doing);
  p.file_total += bytes;
  g_state->piece_done = 0;
  g_state->piece_total = bytes;
  // Work that work_expect did not announce still fits: done 50, total 60 and a piece of 30 give
  // 80.
  p.total = std::max(p.total, p.done + bytes);
  tell(*g_state, true);
}

void work_done(uint64_t bytes) {
  if (!g_state) return;
  WorkProgress& p = g_state->now;
  g_state->piece_done += bytes;
  p.file_done += bytes;
  p.done += bytes;
  p.total = std::max(p.total, p.done);
  tell(*g_state, false);
}

void work_end() {
  if (!g_state) return;
  WorkProgress& p = g_state->now;
  WorkProgressScope::State& s = *g_state;
  // A piece of 100 with 70 reported adds the missing 30; piece_done then equals piece_total, so a
  // second work_end adds nothing.
  if (s.piece_done < s.piece_total) {
    p.done += s.piece_total - s.piece_done;
    p.file_done += s.piece_total - s.piece_done;
  }
  s.piece_done = s.piece_total;
  p.total = std::max(p.total, p.done);
  tell(*g_state, true);
}

bool work_watched() { return g_state != nullptr; }

}  // namespace vv
