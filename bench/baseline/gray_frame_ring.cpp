#include "baseline/gray_frame_ring.hpp"

#include <thread>

namespace flash {

namespace {

// Waiting: the first 63 retries spin; from the 64th unsuccessful test on, the thread
// yields before every further test. No time-out: the other side always makes progress or
// signals that it has stopped.
class Backoff {
public:
    void pause() {
        if (failed_ < kSpinTests) {
            ++failed_;
        }
        if (failed_ >= kSpinTests) {
            std::this_thread::yield();
        }
    }

private:
    static constexpr uint32_t kSpinTests = 64;
    uint32_t failed_ = 0;
};

}  // namespace

uint64_t GrayFrameRing::capacity_for(int32_t requested_slots) {
    const uint64_t wanted = requested_slots < 2 ? 2 : static_cast<uint64_t>(requested_slots);
    uint64_t capacity = 2;
    while (capacity < wanted) {
        capacity <<= 1;
    }
    return capacity;
}

GrayFrameRing::GrayFrameRing(int32_t requested_slots)
    : mask_(capacity_for(requested_slots) - 1), slots_(mask_ + 1) {}

bool GrayFrameRing::push(int32_t number, const FrameRecord& frame, const GrayDecoder& decode) {
    const uint64_t w = write_.load(std::memory_order_relaxed);
    Backoff backoff;
    for (;;) {
        if (cancelled_.load(std::memory_order_acquire)) {
            return false;
        }
        // Acquire pairs with the consumer's release: its copy out of this slot is complete.
        if (w - read_.load(std::memory_order_acquire) < capacity()) {
            break;
        }
        backoff.pause();
    }
    Slot& slot = slots_[w & mask_];
    slot.number = number;
    const cv::Mat decoded = decode(frame);
    if (decoded.empty()) {
        slot.image.release();
    } else {
        decoded.copyTo(slot.image);
    }
    write_.store(w + 1, std::memory_order_release);
    return true;
}

void GrayFrameRing::finish() { finished_.store(true, std::memory_order_release); }

bool GrayFrameRing::pop(GrayFrame& out) {
    const uint64_t r = read_.load(std::memory_order_relaxed);
    Backoff backoff;
    while (write_.load(std::memory_order_acquire) <= r) {
        if (finished_.load(std::memory_order_acquire)) {
            // The producer raises the flag after its last publish, so this reload sees
            // every frame it published: none is lost.
            if (write_.load(std::memory_order_acquire) <= r) {
                return false;
            }
            break;
        }
        backoff.pause();
    }
    const Slot& slot = slots_[r & mask_];
    out.number = slot.number;
    if (slot.image.empty()) {
        out.image.release();
    } else {
        slot.image.copyTo(out.image);
    }
    // Release after the copy: the producer may refill the slot from here on.
    read_.store(r + 1, std::memory_order_release);
    return true;
}

void GrayFrameRing::cancel() { cancelled_.store(true, std::memory_order_release); }

}  // namespace flash
