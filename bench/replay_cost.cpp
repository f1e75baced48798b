// What the stages after the similarity pass cost a video run: analyses a video with
// default parameters (or a configuration's operation type) and prints the time of the pass
// and of the later stages, and which frames the later stages asked for again, which the
// video is decoded a second time for.
//
// Usage: bench-replay-cost <video.mp4> [operation_type]

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <set>
#include <string>

#include "flash/image_flash_analyzer.hpp"
#include "sources/video_feed.hpp"
#include "sources/video_replay.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Counts what is asked of the replay it wraps.
class CountingImages final : public flash::FrameImages {
public:
    explicit CountingImages(std::unique_ptr<flash::FrameImages> inner) : inner_(std::move(inner)) {}
    cv::Mat gray(const flash::FrameRecord& frame) override {
        note(frame);
        return inner_->gray(frame);
    }
    cv::Mat color(const flash::FrameRecord& frame) override {
        note(frame);
        return inner_->color(frame);
    }
    ~CountingImages() override {
        std::cout << "requests " << requests_ << "\n"
                  << "distinct_frames " << frames_.size() << "\n"
                  << "highest_frame " << (frames_.empty() ? -1 : *frames_.rbegin()) << "\n";
        if (const auto* replay = dynamic_cast<const app::VideoReplay*>(inner_.get())) {
            std::cout << "openings " << replay->openings() << "\n";
        }
    }

private:
    void note(const flash::FrameRecord& frame) {
        ++requests_;
        frames_.insert(frame.index);
    }
    std::unique_ptr<flash::FrameImages> inner_;
    long requests_ = 0;
    std::set<int32_t> frames_;
};

class CountingFeed final : public app::VideoFeed {
public:
    using app::VideoFeed::VideoFeed;
    std::unique_ptr<flash::FrameImages> open_images() const override {
        return std::make_unique<CountingImages>(app::VideoFeed::open_images());
    }
};

class StageClock final : public flash::RunProgress {
public:
    void pass_advanced(const flash::PassCount&) override {}
    void stage_started(flash::RunStage stage) override {
        if (stage == flash::RunStage::segmenting) {
            pass_end = Clock::now();
        }
    }
    Clock::time_point pass_end{};
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: bench-replay-cost <video.mp4> [operation_type]\n";
        return 2;
    }
    flash::FlashParams params;
    if (argc > 2) {
        params.step.operation_type = argv[2];
    }
    CountingFeed feed(argv[1], app::SourceOptions{}, nullptr);
    StageClock clock;
    const Clock::time_point start = Clock::now();
    {
        const flash::Analysis analysis = flash::ImageFlashAnalyzer(params).run(feed, &clock);
        std::cout << "frames " << analysis.frames.size() << "\n"
                  << "findings " << analysis.findings.size() << "\n";
    }
    const Clock::time_point end = Clock::now();
    std::cout << "pass_s " << std::chrono::duration<double>(clock.pass_end - start).count() << "\n"
              << "later_stages_s " << std::chrono::duration<double>(end - clock.pass_end).count() << "\n";
    return 0;
}
