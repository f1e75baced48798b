#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

#include "flash/frame_record.hpp"
#include "metrics/flash_math.hpp"

// The benchmark's baseline: one loader thread decoding frames ahead into a lock-free ring
// while the calling thread compares them. The analyzer's own pass (the pair pipeline)
// replaced it; the benchmark measures how much that gained.
namespace flash {

// Produces a frame's 8-bit gray image; an empty image when the frame cannot be decoded.
using GrayDecoder = std::function<cv::Mat(const FrameRecord&)>;

// One frame taken out of the ring: the number it was pushed with and a private pixel copy.
struct GrayFrame {
    int32_t number = 0;
    cv::Mat image;
};

// Bounded lock-free ring between exactly one producer thread and one consumer thread.
// Each counter has a single writer; the slot contents are plain data handed over by the
// release/acquire ordering of the counters. Images go in and out as pixel copies, so a
// slot can be refilled as soon as it has been popped.
class GrayFrameRing {
public:
    // Capacity is the smallest power of two that is at least max(requested_slots, 2).
    explicit GrayFrameRing(int32_t requested_slots);
    GrayFrameRing(const GrayFrameRing&) = delete;
    GrayFrameRing& operator=(const GrayFrameRing&) = delete;

    static uint64_t capacity_for(int32_t requested_slots);
    uint64_t capacity() const { return mask_ + 1; }

    // Producer: waits for a free slot, decodes `frame` into it and publishes it. Returns
    // false, storing nothing, once the consumer has cancelled. An exception from `decode`
    // leaves the slot unpublished.
    bool push(int32_t number, const FrameRecord& frame, const GrayDecoder& decode = load_gray_frame);

    // Producer: no further pushes will come. Frames already published can still be popped.
    void finish();

    // Consumer: waits for the next frame and copies it into `out`. Returns false when the
    // producer has finished and every published frame has been taken. `out.image` is
    // overwritten in place when it already has the frame's size, so it must not share its
    // pixels with an image that is still in use elsewhere.
    bool pop(GrayFrame& out);

    // Consumer: gives up; a push waiting for room (or any later push) returns false.
    void cancel();

private:
    struct Slot {
        int32_t number = 0;
        cv::Mat image;
    };

    uint64_t mask_;
    std::vector<Slot> slots_;
    // Kept on separate cache lines so the two sides do not contend for one line.
    alignas(64) std::atomic<uint64_t> read_{0};   // written by the consumer only
    alignas(64) std::atomic<uint64_t> write_{0};  // written by the producer only
    std::atomic<bool> finished_{false};
    std::atomic<bool> cancelled_{false};
};

}  // namespace flash
