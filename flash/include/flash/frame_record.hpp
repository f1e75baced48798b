#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flash {

// One frame of the input sequence. The frame vector owns the records and is never
// resized during a run, so `prev` / `next` stay valid for the whole run.
struct FrameRecord {
    std::string path;          // file decoded to get the frame's image
    std::string display_path;  // label reported in findings; empty means `path`
    int64_t timestamp_ms = 0;
    int32_t index = 0;         // position in the vector; gray-cache key; reported frame number
    float similarity = 0.0f;   // template similarity to the previous frame, 3 decimals
    const FrameRecord* prev = nullptr;
    const FrameRecord* next = nullptr;
};

using FrameList = std::vector<FrameRecord>;

// The name a frame is reported under: its label, or its path when it has none.
const std::string& reported_name(const FrameRecord& frame);

enum class SceneType : int32_t { STABLE = 0, ANIMATOR = 1, SPECIAL = 2 };

// "ANIMATOR" for 1, "SPECIAL" for 2, "STABLE" for every other value.
const char* scene_name(SceneType type);

struct SceneSegment {
    int32_t start = 0;
    int32_t end = 0;  // exclusive
    SceneType scene_type = SceneType::STABLE;

    bool operator==(const SceneSegment& o) const {
        return start == o.start && end == o.end && scene_type == o.scene_type;
    }
};

}  // namespace flash
