#include "baseline/async_similarity_pass.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

#include "pass/similarity_pass.hpp"

namespace flash {

namespace {

// Joins the loader on every way out of the pass. On an early exit (the comparison side
// failed) it first cancels the ring, so a loader waiting for room returns instead of
// waiting forever; a thread is never destroyed while still joinable.
class LoaderJoiner {
public:
    LoaderJoiner(std::thread& loader, GrayFrameRing& ring) : loader_(loader), ring_(ring) {}
    ~LoaderJoiner() {
        if (loader_.joinable()) {
            ring_.cancel();
            loader_.join();
        }
    }
    LoaderJoiner(const LoaderJoiner&) = delete;
    LoaderJoiner& operator=(const LoaderJoiner&) = delete;

    void join() { loader_.join(); }

private:
    std::thread& loader_;
    GrayFrameRing& ring_;
};

}  // namespace

void async_similarity_pass(FrameList& frames, int32_t ring_slots) {
    async_similarity_pass(frames, ring_slots, load_gray_frame, [](const cv::Mat& prev, const cv::Mat& cur) {
        return pair_similarity(prev, cur, SimilarityParams{});
    });
}

void async_similarity_pass(FrameList& frames, int32_t ring_slots, const GrayDecoder& decode,
                           const PairMeasure& measure) {
    const std::size_t n = frames.size();
    if (n == 0) {
        return;
    }
    // The loader can never be more than n frames ahead, so a larger ring would only
    // allocate slots that stay unused (a huge setting would exhaust memory).
    const int64_t useful_slots = std::max<int64_t>(static_cast<int64_t>(n), 2);
    GrayFrameRing ring(static_cast<int32_t>(std::min<int64_t>(ring_slots, useful_slots)));

    std::exception_ptr loader_error;
    // Throws std::system_error when the thread cannot be started; nothing is written then.
    std::thread loader([&ring, &frames, &decode, &loader_error, n] {
        try {
            for (std::size_t k = 0; k < n; ++k) {
                if (!ring.push(static_cast<int32_t>(k), frames[k], decode)) {
                    break;
                }
            }
        } catch (...) {
            loader_error = std::current_exception();
        }
        ring.finish();
    });
    LoaderJoiner joiner(loader, ring);

    GrayFrame prev;
    GrayFrame cur;
    bool complete = ring.pop(prev);
    if (complete) {
        for (std::size_t i = 1; i < n; ++i) {
            if (!ring.pop(cur)) {
                complete = false;
                break;
            }
            store_pair(frames, i, measure(prev.image, cur.image));
            // cur becomes the previous frame; its old buffer takes the next frame.
            std::swap(prev, cur);
        }
    }

    joiner.join();
    if (loader_error) {
        std::rethrow_exception(loader_error);
    }
    if (!complete) {
        throw std::runtime_error("frame loader ended before all frames were loaded");
    }
}

}  // namespace flash
