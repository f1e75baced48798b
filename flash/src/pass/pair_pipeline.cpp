#include "pass/pair_pipeline.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace flash {

namespace {

// Per-frame progress while the frame is in flight.
struct InFlight {
    MeasuredFrame frame;
    std::function<cv::Mat()> make_gray;
    std::function<void()> side_task;
    bool fed = false;
    bool repeat = false;        // shows the picture of the frame before it
    bool prepare_taken = false;  // the gray image, its moments and the observer
    bool prepared = false;
    bool side_taken = false;
    bool side_done = false;
    bool pair_taken = false;  // the pair (i-1, i)
    bool pair_done = false;
    bool follow_taken = false;  // the follow-up of the pair (i-1, i)
    bool follow_done = false;
};

enum class TaskKind { None, Feed, Prepare, Side, Pair, FollowUp };

struct Task {
    TaskKind kind = TaskKind::None;
    int32_t frame = 0;
};

class Scheduler {
public:
    Scheduler(const PipelineFeed& feed, const PairScore& score, const GrayObserver& observe,
              const PairPipelineSettings& settings, const PairFollowUp& follow_up)
        : feed_(feed), score_(score), observe_(observe), follow_up_(follow_up),
          window_(std::max(settings.window, 2)),
          ordered_(settings.ordered_feed || settings.count < 0), counted_(settings.count >= 0) {
        if (settings.count >= 0) {
            ended_ = true;
            end_ = settings.count;
        }
    }

    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const Task task = pick();
            if (task.kind == TaskKind::None) {
                if (finished()) {
                    // Wake the others so that they see the end too.
                    changed_.notify_all();
                    return;
                }
                changed_.wait(lock);
                continue;
            }
            lock.unlock();
            std::exception_ptr error;
            bool ended = false;
            std::optional<PipelineFrame> fed;
            float s = 0.0f;
            try {
                run(task, fed, s);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            if (error) {
                fail(task.frame, error);
            } else {
                ended = task.kind == TaskKind::Feed && !fed;  // only an open-ended feed gets here
                complete(task, fed, s, ended);
            }
            changed_.notify_all();
        }
    }

    std::vector<float> take_scores() {
        if (error_) {
            std::rethrow_exception(error_);
        }
        scores_.resize(static_cast<std::size_t>(end_), 0.0f);
        return std::move(scores_);
    }

private:
    InFlight& at(int32_t i) { return flight_[static_cast<std::size_t>(i - base_)]; }

    bool finished() const {
        if (error_) {
            return running_ == 0;
        }
        return ended_ && base_ == end_ && running_ == 0;
    }

    // Lowest frame first, so memory is freed in order; feeding comes first while the
    // window has room, so that the others never run dry behind an ordered decoder.
    Task pick() {
        if (error_) {
            return {};
        }
        settle_repeats();
        const bool more = !ended_ || next_feed_ < end_;
        if (more && (!ordered_ || feeding_ == 0) && next_feed_ - base_ < window_ && unprepared_ < kMaxUnprepared) {
            flight_.emplace_back();
            ++feeding_;
            ++unprepared_;
            ++running_;
            return {TaskKind::Feed, next_feed_++};
        }
        for (int32_t i = base_; i < base_ + static_cast<int32_t>(flight_.size()); ++i) {
            InFlight& f = at(i);
            if (!f.fed) {
                continue;
            }
            if (!f.prepare_taken) {
                f.prepare_taken = true;
                ++running_;
                return {TaskKind::Prepare, i};
            }
            if (i > 0 && f.prepared && !f.pair_taken && i - 1 >= base_ && at(i - 1).prepared &&
                !(f.repeat && at(i - 1).repeat)) {
                f.pair_taken = true;
                ++running_;
                return {TaskKind::Pair, i};
            }
            if (f.side_task && !f.side_taken) {
                f.side_taken = true;
                ++running_;
                return {TaskKind::Side, i};
            }
            if (!f.follow_taken && f.pair_done && at(i - 1).pair_done) {
                // Frame i-1 is still here: it waits for this follow-up before it leaves.
                f.follow_taken = true;
                ++running_;
                return {TaskKind::FollowUp, i};
            }
        }
        return {};
    }

    // A frame that repeats the one before it needs no task of its own to be prepared: it
    // takes that frame's measured picture. Nor does its pair when that frame repeats too:
    // the pair is the same picture twice again. Frame i - 1 stays in the window until the
    // pair (i - 1, i) is done, so it is there to copy from.
    void settle_repeats() {
        bool settled = false;
        for (int32_t i = base_ + 1; i < base_ + static_cast<int32_t>(flight_.size()); ++i) {
            InFlight& f = at(i);
            const InFlight& p = at(i - 1);
            if (!f.fed || !f.repeat) {
                continue;
            }
            if (!f.prepared && p.prepared) {
                f.frame = p.frame;  // headers only: the pixels stay shared
                f.prepared = true;
                --unprepared_;
                settled = true;
            }
            if (f.prepared && !f.pair_taken && p.repeat && p.pair_done) {
                scores_[static_cast<std::size_t>(i)] = scores_[static_cast<std::size_t>(i - 1)];
                f.pair_taken = true;
                f.pair_done = true;
                settled = true;
            }
        }
        if (settled) {
            retire();
            changed_.notify_all();
        }
    }

    void run(const Task& task, std::optional<PipelineFrame>& fed, float& s) {
        switch (task.kind) {
            case TaskKind::Feed:
                fed = feed_(task.frame);
                if (!fed && counted_) {
                    throw std::logic_error("frame feed ended before the announced frame count");
                }
                break;
            case TaskKind::Prepare: {
                std::function<cv::Mat()> make_gray;
                MeasuredFrame measured;
                {
                    const std::lock_guard<std::mutex> guard(mutex_);
                    make_gray = std::move(at(task.frame).make_gray);
                    measured.gray = at(task.frame).frame.gray;
                }
                if (make_gray) {
                    measured.gray = make_gray();
                }
                measured.moments = pixel_moments(measured.gray);
                if (observe_) {
                    observe_(task.frame, measured.gray);
                }
                const std::lock_guard<std::mutex> guard(mutex_);
                at(task.frame).frame = std::move(measured);
                break;
            }
            case TaskKind::Side: {
                std::function<void()> side;
                {
                    const std::lock_guard<std::mutex> guard(mutex_);
                    side = std::move(at(task.frame).side_task);
                }
                side();
                break;
            }
            case TaskKind::Pair: {
                MeasuredFrame prev;
                MeasuredFrame cur;
                {
                    const std::lock_guard<std::mutex> guard(mutex_);
                    // Headers only: the pixels stay shared and are never written.
                    prev = at(task.frame - 1).frame;
                    cur = at(task.frame).frame;
                }
                s = score_(prev, cur);
                break;
            }
            case TaskKind::FollowUp: {
                cv::Mat prev;
                cv::Mat cur;
                float before = 0.0f;
                float score = 0.0f;
                {
                    const std::lock_guard<std::mutex> guard(mutex_);
                    prev = at(task.frame - 1).frame.gray;
                    cur = at(task.frame).frame.gray;
                    before = scores_[static_cast<std::size_t>(task.frame - 1)];
                    score = scores_[static_cast<std::size_t>(task.frame)];
                }
                follow_up_(task.frame, before, score, prev, cur);
                break;
            }
            case TaskKind::None:
                break;
        }
    }

    void complete(const Task& task, std::optional<PipelineFrame>& fed, float s, bool ended) {
        --running_;
        if (task.kind == TaskKind::Feed) {
            --feeding_;
            if (ended) {
                // Nothing at or after this frame exists; drop its placeholder (the last one,
                // since an ended feed is never followed by another).
                ended_ = true;
                end_ = task.frame;
                --unprepared_;
                flight_.pop_back();
                next_feed_ = task.frame;
            } else {
                InFlight& f = at(task.frame);
                f.frame.gray = std::move(fed->gray);
                f.make_gray = std::move(fed->make_gray);
                f.side_task = std::move(fed->side_task);
                f.repeat = fed->repeats_previous && task.frame > 0;
                f.prepare_taken = f.repeat;
                f.side_done = !f.side_task;
                f.side_taken = f.side_done;
                f.fed = true;
                f.pair_done = task.frame == 0;
                f.pair_taken = f.pair_done;
                f.follow_done = task.frame == 0 || !follow_up_;
                f.follow_taken = f.follow_done;
                if (scores_.size() <= static_cast<std::size_t>(task.frame)) {
                    scores_.resize(static_cast<std::size_t>(task.frame) + 1, 0.0f);
                }
            }
        } else if (task.kind == TaskKind::Prepare) {
            at(task.frame).prepared = true;
            --unprepared_;
        } else if (task.kind == TaskKind::Side) {
            at(task.frame).side_done = true;
        } else if (task.kind == TaskKind::Pair) {
            at(task.frame).pair_done = true;
            scores_[static_cast<std::size_t>(task.frame)] = s;
        } else if (task.kind == TaskKind::FollowUp) {
            at(task.frame).follow_done = true;
        }
        retire();
    }

    // A frame leaves the window once it is through its side task and both of its pairs,
    // follow-ups included.
    void retire() {
        while (!flight_.empty()) {
            const InFlight& f = flight_.front();
            const bool next_pair_done =
                flight_.size() > 1 ? at(base_ + 1).pair_done && at(base_ + 1).follow_done
                                   : (ended_ && end_ == base_ + 1);
            if (!(f.fed && f.prepared && f.side_done && f.pair_done && f.follow_done && next_pair_done)) {
                return;
            }
            flight_.pop_front();
            ++base_;
        }
    }

    void fail(int32_t frame, std::exception_ptr error) {
        --running_;
        if (!error_ || frame < error_frame_) {
            error_ = error;
            error_frame_ = frame;
        }
    }

    const PipelineFeed& feed_;
    const PairScore& score_;
    const GrayObserver& observe_;
    const PairFollowUp& follow_up_;
    // Frames fed ahead of their Prepare task at most: a decoded video frame waits there in
    // colour, three times the size of its gray picture, so only a few may, enough to keep
    // the decoder busy while another worker converts.
    static constexpr int32_t kMaxUnprepared = 2;
    const int32_t window_;
    const bool ordered_;
    const bool counted_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<InFlight> flight_;  // frames base_, base_ + 1, ...
    int32_t base_ = 0;
    int32_t next_feed_ = 0;
    int32_t feeding_ = 0;
    int32_t unprepared_ = 0;  // frames being fed or fed and not yet through their Prepare task
    int32_t running_ = 0;
    bool ended_ = false;
    int32_t end_ = 0;
    std::vector<float> scores_;
    std::exception_ptr error_;
    int32_t error_frame_ = std::numeric_limits<int32_t>::max();
};

// Joins the helpers on every way out, so no thread outlives the pipeline's state.
class Helpers {
public:
    ~Helpers() {
        for (std::thread& t : threads_) {
            t.join();
        }
    }
    void start(Scheduler& scheduler) { threads_.emplace_back([&scheduler] { scheduler.work(); }); }

private:
    std::vector<std::thread> threads_;
};

}  // namespace

std::vector<float> run_pair_pipeline(const PipelineFeed& feed, const PairScore& score,
                                     const GrayObserver& observe, const PairPipelineSettings& settings,
                                     const PairFollowUp& follow_up) {
    Scheduler scheduler(feed, score, observe, settings, follow_up);
    int32_t workers = settings.workers;
    if (workers <= 0) {
        workers = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    }
    {
        Helpers helpers;
        // Throws std::system_error when a thread cannot be started; the helpers already
        // running finish the work, and the destructor joins them.
        for (int32_t k = 1; k < workers; ++k) {
            helpers.start(scheduler);
        }
        scheduler.work();
    }
    return scheduler.take_scores();
}

}  // namespace flash
