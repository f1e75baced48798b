/*
 * Tests GrayCache, a table of gray frames by frame index that load_gray_frame fills and serves
 * while a GrayCacheScope makes it current. An entry is filled only for an index inside the table
 * and only by a successful decode; any other load decodes the file each time. Scopes nest, put
 * back the cache that was current before when they end, even while an exception unwinds, and a
 * cache is current only on the thread that opened the scope.
 */
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "metrics/flash_math.hpp"
#include "frames/gray_cache.hpp"
#include "frame_fixtures.hpp"
#include "test_support.hpp"

namespace {

using testing_support::ramp_gray;
using testing_support::TempDir;
using testing_support::write_frames;
using testing_support::write_image;

bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

TEST(GrayCache, ServesTheSharedEntryOnceDecodedEvenWhenTheFileIsGone) {
    TempDir dir;
    const cv::Mat image = ramp_gray(12, 16);
    flash::FrameList frames = write_frames(dir, {image, ramp_gray(12, 16, 50)});
    flash::GrayCache cache(frames.size());
    const flash::GrayCacheScope scope(&cache);

    const cv::Mat first = flash::load_gray_frame(frames[0]);
    ASSERT_TRUE(same_pixels(first, image));
    // The returned image shares the entry's buffer rather than copying it.
    EXPECT_EQ(first.data, cache.entry(0).data) << "the entry is returned without a copy";
    EXPECT_TRUE(cache.entry(1).empty()) << "only the loaded frame is cached";

    std::filesystem::remove(frames[0].path);
    const cv::Mat again = flash::load_gray_frame(frames[0]);
    EXPECT_EQ(again.data, first.data);
    EXPECT_TRUE(same_pixels(again, image));
}

// A failed decode leaves the entry empty, so the next load tries the file again and fills the
// entry once that succeeds.
TEST(GrayCache, AnUnreadableFrameStaysEmptyAndIsDecodedAgainLater) {
    TempDir dir;
    flash::FrameList frames = write_frames(dir, {cv::Mat(), cv::Mat()});
    flash::GrayCache cache(frames.size());
    const flash::GrayCacheScope scope(&cache);

    EXPECT_TRUE(flash::load_gray_frame(frames[1]).empty());
    EXPECT_TRUE(cache.entry(1).empty());

    const cv::Mat image = ramp_gray(8, 8, 9);
    write_image(frames[1].path, image);
    EXPECT_TRUE(same_pixels(flash::load_gray_frame(frames[1]), image));
    EXPECT_TRUE(same_pixels(cache.entry(1), image));
}

TEST(GrayCache, FramesOutsideTheCacheAreDecodedEveryTime) {
    TempDir dir;
    const cv::Mat image = ramp_gray(8, 8);
    write_image(dir / "x.png", image);
    flash::GrayCache cache(2);
    const flash::GrayCacheScope scope(&cache);
    // Index 2 is one past the end of a table of two, and -1 lies below it; neither may write into
    // entries 0 or 1.
    for (const int32_t index : {-1, 2, 100}) {
        flash::FrameRecord f;
        f.path = (dir / "x.png").string();
        f.index = index;
        EXPECT_TRUE(same_pixels(flash::load_gray_frame(f), image)) << index;
    }
    EXPECT_TRUE(cache.entry(0).empty());
    EXPECT_TRUE(cache.entry(1).empty());
    std::filesystem::remove(dir / "x.png");
    flash::FrameRecord f;
    f.path = (dir / "x.png").string();
    f.index = 2;
    // Had index 2 been stored anywhere, this load after the removal would have returned pixels.
    EXPECT_TRUE(flash::load_gray_frame(f).empty()) << "nothing was kept for an index out of range";
}

TEST(GrayCache, WithoutACurrentCacheEveryLoadDecodes) {
    TempDir dir;
    flash::FrameList frames = write_frames(dir, {ramp_gray(8, 8)});
    // Guards against a scope left current on this thread by an earlier test.
    ASSERT_EQ(flash::GrayCache::current(), nullptr);
    EXPECT_FALSE(flash::load_gray_frame(frames[0]).empty());
    std::filesystem::remove(frames[0].path);
    EXPECT_TRUE(flash::load_gray_frame(frames[0]).empty());
}

TEST(GrayCacheScope, RestoresThePreviousCacheOnReturnAndOnUnwinding) {
    flash::GrayCache outer(1);
    flash::GrayCache inner(1);
    const flash::GrayCacheScope outer_scope(&outer);
    {
        // A scope with nullptr makes no cache current and hides the outer one until it ends.
        const flash::GrayCacheScope none(nullptr);
        EXPECT_EQ(flash::GrayCache::current(), nullptr);
        {
            const flash::GrayCacheScope scope(&inner);
            EXPECT_EQ(flash::GrayCache::current(), &inner);
        }
        EXPECT_EQ(flash::GrayCache::current(), nullptr);
    }
    EXPECT_EQ(flash::GrayCache::current(), &outer);
    try {
        const flash::GrayCacheScope scope(&inner);
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(flash::GrayCache::current(), &outer);
}

TEST(GrayCacheScope, IsCurrentOnlyOnItsOwnThread) {
    flash::GrayCache cache(1);
    const flash::GrayCacheScope scope(&cache);
    const flash::GrayCache* seen = &cache;
    // seen starts non-null, so a null result shows the other thread really looked and found no
    // current cache.
    std::thread other([&seen] { seen = flash::GrayCache::current(); });
    other.join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(flash::GrayCache::current(), &cache);
}

}  // namespace
