// The demonstration pictures behind "kivo-demo://call-grid" (a video call of four, 640 × 360) and
// "kivo-demo://shared-shot" (a design screen being presented, 620 × 400), drawn with Cairo and
// encoded as PNG. Each is drawn once per process; safe to call from any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace chat {

inline constexpr int kCallGridWidth = 640, kCallGridHeight = 360;
inline constexpr int kSharedShotWidth = 620, kSharedShotHeight = 400;

const std::vector<uint8_t>& call_grid_png();
const std::vector<uint8_t>& shared_shot_png();

}  // namespace chat
