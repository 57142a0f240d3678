#pragma once
// Why a 3D view is empty, drawn where its picture would be: the notice's title, the cause in a
// player's words, what to do, and the tool's own line beneath in a smaller, muted face.
#include "src/records/asset_failure.h"

namespace vv::ui {

// From the cursor, in a column `width` wide, every line wrapped to it (the detail at most
// `detail_lines` lines); the cursor ends below the notice. Text sizes scale with `scale`.
void failure_notice(const AssetFailureNotice& notice, float width, float scale = 1.0f, int detail_lines = 4);

// The height failure_notice takes for the same arguments.
float failure_notice_height(const AssetFailureNotice& notice, float width, float scale = 1.0f, int detail_lines = 4);

}  // namespace vv::ui
