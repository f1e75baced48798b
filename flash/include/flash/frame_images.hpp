#pragma once

#include <opencv2/core.hpp>

#include "flash/frame_record.hpp"

namespace flash {

// Where the stages after the similarity pass get the pictures of a frame they look at
// again. Asked from one thread at a time.
class FrameImages {
public:
    virtual ~FrameImages() = default;

    // The gray picture of `frame`: what cv::imread(path, cv::IMREAD_GRAYSCALE) gives for
    // its file. Empty when it cannot be decoded.
    virtual cv::Mat gray(const FrameRecord& frame) = 0;

    // The colour picture (BGR): what cv::imread(path, cv::IMREAD_COLOR) gives for its
    // file. Empty when it cannot be decoded.
    virtual cv::Mat color(const FrameRecord& frame) = 0;
};

// Decodes the frame's file on every call.
class FileImages final : public FrameImages {
public:
    cv::Mat gray(const FrameRecord& frame) override;
    cv::Mat color(const FrameRecord& frame) override;
};

}  // namespace flash
