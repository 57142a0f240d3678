#pragma once
// The two files of a hero model folder, model.glb and source.txt (the tag naming where the
// model came from, written without a line end), and the download of a hero's select-screen
// model that both hero extractions fall back on.
//
// download_hero_glb (blocking) fetches the address through the one transfer path: 45 s for the
// whole request, https for the request and every redirect (http only on 127.0.0.1), a body of
// at most kMaxHeroGlbBytes. The caller checks the address first (hero_select_asset_url). Errors:
//   the client's own text when it cannot be readied;
//   "HTTP {status and reason} downloading hero GLB" for an answer outside 2xx;
//   the transfer's own text when the body breaks off after the head;
//   "Failed downloading hero GLB: {}" for every other failure, an oversized body among them;
//   "Downloaded hero GLB is not a GLB file" unless is_complete_glb accepts the body.
// save_downloaded_hero writes model.glb through write_file_atomic ("Failed saving {path}: {}"),
// then the "cdn_fallback" tag, whose failure is ignored.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/result.h"

namespace vv {

inline constexpr std::string_view kHeroModelFile = "model.glb";
inline constexpr std::string_view kHeroSourceFile = "source.txt";
inline constexpr std::chrono::seconds kHeroDownloadTimeLimit{45};
inline constexpr uint64_t kMaxHeroGlbBytes = uint64_t{256} << 20;

// The trimmed tag (Unicode White_Space); none unless source.txt is a plain regular file that reads.
std::optional<std::string> read_hero_source_tag(const std::filesystem::path& source_txt);
// Replaces the tag; a failure is ignored.
void write_hero_source_tag(const std::filesystem::path& source_txt, std::string_view tag);

// A GLB container: magic "glTF", version 2, and a declared length equal to the size.
bool is_complete_glb(std::string_view bytes);

Result<std::string> download_hero_glb(const std::string& url);

Status save_downloaded_hero(const std::filesystem::path& model_glb, const std::filesystem::path& source_txt,
                            std::string_view body);

}  // namespace vv
