#pragma once
// What the Builds tab says in its centre when it has no build to show: the hero has none, or
// the game's builds file is still being read, or it did not read (the reader's sentence, what
// the program does about it and where its own copies are, with "Read Again"). And why "+ New"
// cannot open a build while there is no store to save it into. No GUI code.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/ui/builds/builds_state.h"

namespace vv {

struct BuildsCentreNotice {
  std::string title;
  std::string body;    // the player's sentence, or what to do
  std::string detail;  // the technical text beneath, muted; may be empty
  std::string note;    // what the program does meanwhile; may be empty
  bool failed = false;      // the title in the error colour
  bool reading = false;     // a spinner above the title
  bool read_again = false;  // offers "Read Again" (a reload of the file)
  bool operator==(const BuildsCentreNotice&) const = default;
};
// `now_unix`: the clock's whole seconds, for the age of the newest copy it names.
BuildsCentreNotice builds_centre_notice(const BuildsState& vm, std::string_view hero_name,
                                        const std::filesystem::path& backups_dir, uint64_t now_unix);

// Why "+ New" cannot open a new build for lack of a store; none once the store is there.
std::optional<std::string> new_build_refusal(const BuildsState& vm);

inline constexpr const char* kReadAgainLabel = "Read Again";

}  // namespace vv
