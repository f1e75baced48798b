#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <opencv2/core.hpp>

#include "flash/colour_observer.hpp"
#include "flash/frame_images.hpp"
#include "flash/frame_record.hpp"

namespace flash {

// One frame as a feed delivers it to the similarity pass.
struct FedFrame {
    FrameRecord record;               // similarity 0 and no links, as a frame source builds it
    cv::Mat gray;                     // when asked for: the gray image its file decodes to (empty: unreadable)
    std::function<cv::Mat()> make_gray;  // or, when set, the work that makes that image, to be done
                                         // on any core so that a decoder moves on at once

    // The gray image, made now when it was left for later.
    cv::Mat gray_image() const { return make_gray ? make_gray() : gray; }
    std::function<void()> side_task;  // work of the frame's own, such as writing its file; done
                                      // before any later stage reads the frame
    // The frame shows exactly the picture of the frame before it (a slot of a variable-rate
    // recording in which the screen did not change): it carries no picture of its own, and
    // what the pass measures of it is what it measured of that frame, taken without work.
    bool repeats_previous = false;
};

// Where the frames of one run come from. The analyzer pulls them through the similarity
// pass: frame 0, 1, 2, ... until the feed ends.
class FrameFeed {
public:
    virtual ~FrameFeed() = default;

    // The number of frames when known before they are fetched, else -1.
    virtual int32_t count() const = 0;

    // The number of frames the feed expects to deliver, for telling progress; -1 when it
    // cannot tell. A feed may still end before it (a video that breaks off).
    virtual int32_t expected_count() const { return count(); }

    // true when frames can only be fetched in order, one call at a time (a decoder);
    // false when calls for different frames may run at the same time.
    virtual bool ordered() const = 0;

    // Timestamp of frame i, also of a frame not fetched yet.
    virtual int64_t timestamp_of(int32_t i) const = 0;

    // Frame i, with its gray image when `with_gray`; nothing once the input has ended.
    virtual std::optional<FedFrame> fetch(int32_t i, bool with_gray) = 0;

    // Where the later stages read the pictures of the frames this feed delivers: by
    // default their files. Read only once every frame has been fetched.
    virtual std::unique_ptr<FrameImages> open_images() const { return std::make_unique<FileImages>(); }
};

// Image files known in advance, decoded as gray with cv::imread on any core. With a
// colour observer, each frame's side task decodes its file in colour as well and tells
// the observer.
class FileFeed : public FrameFeed {
public:
    explicit FileFeed(FrameList frames, ColourObserver* colour = nullptr)
        : frames_(std::move(frames)), colour_(colour) {}

    int32_t count() const override { return static_cast<int32_t>(frames_.size()); }
    bool ordered() const override { return false; }
    int64_t timestamp_of(int32_t i) const override;
    std::optional<FedFrame> fetch(int32_t i, bool with_gray) override;

private:
    FrameList frames_;
    ColourObserver* colour_;
};

}  // namespace flash
