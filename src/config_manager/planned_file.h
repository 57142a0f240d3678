#pragma once
// One file a change of the game folder places, as the mode plans (mode_plan.h) and the
// Competitive mode's part of them (competitive_mode.h) name it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vv {

// Why an enabled mod whose stash copy is gone is not mounted (and is switched off).
inline constexpr std::string_view kStashCopyMissing = "its stashed copy is missing";

// One file the change places, below the Deadlock folder.
struct PlannedFile {
  // Link: a second name of the file at `source`; Symlink: a symbolic link to where the link at
  // `source` points (a mod the player keeps as a link), else a copy of it.
  enum class From { Bytes, File, Link, Symlink, PackEntry, HitSounds };
  From from = From::Bytes;
  std::string path;
  std::string bytes;             // Bytes
  std::filesystem::path source;  // File and Link: the file; HitSounds: the full pack
  uint64_t index = 0;            // PackEntry: the archive entry
  uint64_t size = 0;             // PackEntry: its declared size
  std::string md5;               // HitSounds: the bytes it must hold
  std::string mod;               // a mod's file: the listed mod's file name
  std::string failure;           // how a failure to stage it reads: "{failure}{error}" (else stage_error_text)
  std::optional<uint32_t> mode = {};  // the permission bits it keeps (a read-only file stays read-only)
};

}  // namespace vv
