#pragma once
// The asks of the outside services that wait, in a player's words (what they are for, for how
// long and how long so far), for the history, a Sync's status line and an opened match.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/api/asks_under_way.h"

namespace vv::ui {

// "your match history and profile", "this match".
std::string wait_subjects_words(const std::vector<ServiceWait>& waits);

struct ServiceWaitWords {
  std::string text;
  std::optional<uint64_t> changes_at;  // the Unix second the words change
  bool operator==(const ServiceWaitWords&) const = default;
};
// The slow asks of `subjects` (none: every one), one sentence a service: "Waiting up to 10 min for
// the community API: your match history and profile, 0:12 so far." Empty when none waits.
ServiceWaitWords service_waits_text(const std::vector<ServiceWait>& waits, const std::vector<WaitSubject>& subjects,
                                    uint64_t now);

}  // namespace vv::ui
