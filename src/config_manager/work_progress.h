#pragma once
// How far a long piece of the mods' file work has come (a check reading new addons, an apply
// copying GBs), for the window. The caller of the work sets a sink on its own thread for the
// time of the work (WorkProgressScope); the readers and copiers of the mods' files report the
// bytes they handle to it, at most every kWorkProgressEvery and at each file's pieces.
// Without a sink the reports cost a thread-local test.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace vv {

struct WorkProgress {
  std::string doing;       // "Checking pak05_dir.vpk", "Copying custom_pak05_dir.vpk into the stash"
  std::string file;        // the file it is at (as the list names it: an addon, a stash copy)
  uint64_t file_done = 0;  // bytes of it (and of its data parts) so far
  uint64_t file_total = 0;
  uint64_t done = 0;  // bytes of the whole work so far
  uint64_t total = 0;
  bool operator==(const WorkProgress&) const = default;
};
using WorkProgressSink = std::function<void(const WorkProgress&)>;

inline constexpr std::chrono::milliseconds kWorkProgressEvery{150};

// Reports of this thread go to `sink` while it lives (the one before it again after); none in its
// first `quiet` (a job that ends at once tells nothing).
class WorkProgressScope {
 public:
  explicit WorkProgressScope(WorkProgressSink sink, std::chrono::milliseconds quiet = kWorkProgressEvery);
  ~WorkProgressScope();
  WorkProgressScope(const WorkProgressScope&) = delete;
  WorkProgressScope& operator=(const WorkProgressScope&) = delete;
  struct State;

 private:
  State* previous_;
};

// The work ahead grows by `bytes`.
void work_expect(uint64_t bytes);
// A piece of a file's work begins (the file itself, or a data part of the addon it names): what is
// done, the name the list knows the file by, the piece's size. Pieces of one file add up.
void work_begin(std::string doing, std::string file, uint64_t bytes);
// `bytes` more of the current piece are done.
void work_done(uint64_t bytes);
// The current piece is done (the rest of its bytes, when fewer were reported, counted).
void work_end();
// Whether a sink listens on this thread.
bool work_watched();

}  // namespace vv
