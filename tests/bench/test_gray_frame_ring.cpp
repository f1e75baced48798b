/*
 * Tests GrayFrameRing, a bounded hand-off of decoded gray frames from a producer calling push to a
 * consumer calling pop. Requested slot counts round up to a power of two of at least two. push
 * decodes a FrameRecord, optionally through a given decoder, into the next slot. pop yields frames
 * in push order and returns false once finish has been called and the ring is drained. After
 * cancel, push returns false. The tests cover wrap-around order, pixel copying, empty images for
 * unreadable files, throwing decoders and cancel releasing a waiting producer.
 */
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "baseline/gray_frame_ring.hpp"
#include "test_support.hpp"

namespace {

using flash::FrameRecord;
using flash::GrayFrame;
using flash::GrayFrameRing;
using testing_support::TempDir;

// The size and type checks come first because cv::norm needs matching arrays; an infinity-norm
// difference of zero means every pixel is equal.
bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

// Small gray PNG frames on disk, each with distinct content, plus their expected images.
struct FrameFiles {
    TempDir dir;
    std::vector<FrameRecord> frames;
    std::vector<cv::Mat> images;

    // Frame k gets ramp offset k*7, so a frame popped from the wrong slot or out of order fails
    // same_pixels.
    explicit FrameFiles(int count) {
        for (int k = 0; k < count; ++k) {
            cv::Mat img = testing_support::ramp_gray(6, 8, k * 7);
            FrameRecord f;
            f.index = k;
            f.path = (dir / ("f" + std::to_string(k) + ".png")).string();
            testing_support::write_image(f.path, img);
            frames.push_back(f);
            images.push_back(img);
        }
    }
};

TEST(GrayFrameRing, CapacityIsTheNextPowerOfTwoOfAtLeastTwo) {
    const struct {
        int32_t requested;
        uint64_t capacity;
    } cases[] = {{-3, 2}, {0, 2}, {1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 16}, {1025, 2048}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(GrayFrameRing::capacity_for(c.requested), c.capacity);
        EXPECT_EQ(GrayFrameRing(c.requested).capacity(), c.capacity);
    }
}

TEST(GrayFrameRing, FillingAndDrainingOnOneThreadKeepsOrderAcrossWrapAround) {
    FrameFiles files(10);
    GrayFrameRing ring(3);  // 4 slots
    GrayFrame out;
    int next_in = 0;
    int next_out = 0;
    // Fill to capacity, then drain in uneven steps so counters wrap the slots several times.
    for (const int take : {4, 1, 3, 2}) {
        // Trace with 4 slots: the first round pushes 0..3 and takes 4. Then 4..7 go in and 1 comes
        // out (next_out 5). Only 8 fits next, since 9-5 reaches 4, and 3 come out (next_out 8).
        // Finally 9 goes in and 2 come out, ending at 10.
        while (next_in - next_out < 4 && next_in < 10) {
            ASSERT_TRUE(ring.push(next_in, files.frames[next_in]));
            ++next_in;
        }
        for (int t = 0; t < take && next_out < next_in; ++t, ++next_out) {
            ASSERT_TRUE(ring.pop(out));
            EXPECT_EQ(out.number, next_out);
            EXPECT_TRUE(same_pixels(out.image, files.images[next_out])) << "frame " << next_out;
        }
    }
    EXPECT_EQ(next_out, 10);
}

TEST(GrayFrameRing, ProducerThreadHandsOverEveryFrameInOrder) {
    FrameFiles files(21);
    for (const int32_t slots : {2, 3, 8}) {
        SCOPED_TRACE(slots);
        GrayFrameRing ring(slots);
        // The 21 pushes exceed every capacity tested (2, 4, 8), so the producer must wait for the
        // consumer. Push results are ignored here because the consumer's count checks that every
        // frame arrived.
        std::thread producer([&] {
            for (int k = 0; k < 21; ++k) {
                ring.push(k, files.frames[k]);
            }
            ring.finish();
        });
        std::vector<int> seen;
        GrayFrame out;
        // pop keeps returning frames until finish has been seen and every published frame is
        // taken; only then does it return false.
        while (ring.pop(out)) {
            const int k = static_cast<int>(seen.size());
            EXPECT_EQ(out.number, k);
            EXPECT_TRUE(k < 21 && same_pixels(out.image, files.images[k])) << "frame " << k;
            seen.push_back(out.number);
        }
        producer.join();
        // Finishing after the last push loses none of the published frames.
        EXPECT_EQ(seen.size(), 21u);
        EXPECT_FALSE(ring.pop(out));
    }
}

TEST(GrayFrameRing, ImagesGoInAndOutAsPixelCopies) {
    FrameFiles files(3);
    // Two slots, so frame 2 reuses the slot frame 0 was popped from.
    GrayFrameRing ring(2);
    GrayFrame first;
    ASSERT_TRUE(ring.push(0, files.frames[0]));
    ASSERT_TRUE(ring.pop(first));
    // Frame 2 lands in the slot frame 0 came from; the popped image must not change.
    ASSERT_TRUE(ring.push(1, files.frames[1]));
    ASSERT_TRUE(ring.push(2, files.frames[2]));
    EXPECT_TRUE(same_pixels(first.image, files.images[0]));
    // Scribbling on a popped image must not reach the slot's next occupant either.
    first.image.setTo(cv::Scalar(255));
    GrayFrame out;
    ASSERT_TRUE(ring.pop(out));
    EXPECT_TRUE(same_pixels(out.image, files.images[1]));
    ASSERT_TRUE(ring.pop(out));
    EXPECT_EQ(out.number, 2);
    EXPECT_TRUE(same_pixels(out.image, files.images[2]));

    // An image the decoder keeps (and later changes) is copied into the slot on push.
    cv::Mat source = testing_support::ramp_gray(4, 4, 3);
    const cv::Mat original = source.clone();
    // This decoder hands back a header sharing source's pixels; the later setTo would show through
    // unless push copies them.
    ASSERT_TRUE(ring.push(3, files.frames[0], [&](const FrameRecord&) { return source; }));
    source.setTo(cv::Scalar(0));
    ASSERT_TRUE(ring.pop(out));
    EXPECT_TRUE(same_pixels(out.image, original));
}

TEST(GrayFrameRing, UnreadableFrameComesOutEmptyEvenFromAUsedSlot) {
    FrameFiles files(2);
    FrameRecord missing;
    missing.path = (files.dir / "missing.png").string();
    FrameRecord garbage;
    garbage.path = (files.dir / "garbage.png").string();
    testing_support::write_file(garbage.path, "not an image");

    GrayFrameRing ring(2);
    GrayFrame out;
    // Slots 0 and 1 first carry images, then the unreadable frames reuse them.
    ASSERT_TRUE(ring.push(0, files.frames[0]));
    ASSERT_TRUE(ring.push(1, files.frames[1]));
    // Both pops empty the ring, so the next two pushes go into slots that held images.
    ASSERT_TRUE(ring.pop(out));
    ASSERT_TRUE(ring.pop(out));
    ASSERT_FALSE(out.image.empty());
    ASSERT_TRUE(ring.push(2, missing));
    ASSERT_TRUE(ring.push(3, garbage));
    for (const int number : {2, 3}) {
        ASSERT_TRUE(ring.pop(out));
        EXPECT_EQ(out.number, number);
        EXPECT_TRUE(out.image.empty()) << "frame " << number;
    }
}

TEST(GrayFrameRing, FailedDecodePublishesNothing) {
    FrameFiles files(1);
    GrayFrameRing ring(2);
    const auto failing = [](const FrameRecord&) -> cv::Mat { throw std::runtime_error("decode failed"); };
    // The decoder's exception passes through push unchanged.
    EXPECT_THROW(ring.push(0, files.frames[0], failing), std::runtime_error);
    // The next push takes the same slot and is the first frame out.
    ASSERT_TRUE(ring.push(5, files.frames[0]));
    ring.finish();
    GrayFrame out;
    ASSERT_TRUE(ring.pop(out));
    EXPECT_EQ(out.number, 5);
    EXPECT_TRUE(same_pixels(out.image, files.images[0]));
    EXPECT_FALSE(ring.pop(out));
}

TEST(GrayFrameRing, PopOnAFinishedEmptyRingReturnsAtOnce) {
    GrayFrameRing ring(2);
    // finish runs on another thread, so pop must notice it while waiting rather than only on
    // entry.
    std::thread producer([&] { ring.finish(); });
    GrayFrame out;
    EXPECT_FALSE(ring.pop(out));  // would wait forever if the finish were not seen
    producer.join();
}

TEST(GrayFrameRing, CancelReleasesAProducerWaitingForRoom) {
    FrameFiles files(3);
    GrayFrameRing ring(2);
    ASSERT_TRUE(ring.push(0, files.frames[0]));
    ASSERT_TRUE(ring.push(1, files.frames[1]));
    std::atomic<int> decoded{0};
    const auto counting = [&](const FrameRecord& f) {
        ++decoded;
        return flash::load_gray_frame(f);
    };
    bool stored = true;
    // Two frames fill the two slots, so this push has no room. A decoded count of zero shows it
    // waits for room before decoding, and that cancel stops it without decoding.
    std::thread producer([&] { stored = ring.push(2, files.frames[2], counting); });  // ring is full
    ring.cancel();
    producer.join();
    EXPECT_FALSE(stored);
    // Once cancelled, push refuses at once and still calls no decoder.
    EXPECT_FALSE(ring.push(3, files.frames[2], counting));
    EXPECT_EQ(decoded.load(), 0);
}

}  // namespace
