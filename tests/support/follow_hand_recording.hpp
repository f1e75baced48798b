#pragma once

#include <filesystem>

// Frames of a screen that a hand follows (96 x 96 gray, 20 frames named frame_0000.png
// ...; analyse them with --frame-interval-ms 16): a diagonal ramp over 200 gray levels
// that moves 3 levels per frame, so no gray level (with its two neighbours) holds more
// than a few percent of the pixels and neighbouring frames correlate closely. Frame 10
// breaks the steady stretch.
namespace testing_support {

constexpr int kFollowHandFrames = 20;
constexpr int kFollowHandOddFrame = 10;

enum class OddFrame {
    white,    // plain white: a pure-colour spike
    blended,  // 40 % ramp, 60 % a vertical ramp: resembles neither neighbour well
};

void write_follow_hand_recording(const std::filesystem::path& dir, OddFrame odd);

}  // namespace testing_support
