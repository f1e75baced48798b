#include "output/progress_line.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <sstream>

namespace app {

namespace {

const char* stage_text(flash::RunStage stage) {
    switch (stage) {
        case flash::RunStage::segmenting:
            return "segmenting scenes";
        case flash::RunStage::detecting:
            return "detecting flashes";
    }
    return "";
}

std::string duration_text(double seconds) {
    const auto s = static_cast<long long>(std::ceil(seconds));
    std::ostringstream text;
    if (s >= 60) {
        text << s / 60 << " min " << s % 60 << " s";
    } else {
        text << s << " s";
    }
    return text.str();
}

}  // namespace

std::string pass_line_text(const flash::PassCount& count, double elapsed_s) {
    std::ostringstream text;
    text << "measuring similarity: ";
    const bool total_known = count.total >= 0;
    const int32_t done = total_known ? count.measured : count.fed;
    if (total_known) {
        text << count.measured << '/' << count.total << " frames";
    } else {
        text << count.fed << " frames decoded";
    }
    const bool complete = total_known && count.measured >= count.total;
    // A rate from the first few frames says little; the final line gives the whole pass's.
    if (done <= 0 || elapsed_s <= 0.0 || (!complete && elapsed_s < kSteadyRateSeconds)) {
        return text.str();
    }
    const double rate = done / elapsed_s;
    text.setf(std::ios::fixed);
    text.precision(1);
    text << ", " << rate << " frames/s";
    if (complete) {
        text << ", done";
    } else if (total_known) {
        text << ", " << duration_text((count.total - count.measured) / rate) << " left";
    }
    return text.str();
}

ProgressLine::ProgressLine(std::ostream& out, Clock clock) : out_(out), clock_(std::move(clock)) {}

ProgressLine::~ProgressLine() {
    try {
        const std::lock_guard<std::mutex> lock(mutex_);
        end_line();
    } catch (const std::exception&) {
        // A stream that fails at the end of the run has nothing left to tell.
    }
}

void ProgressLine::pass_advanced(const flash::PassCount& count) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Workers report concurrently; a later report may carry older counts.
    latest_.fed = std::max(latest_.fed, count.fed);
    latest_.measured = std::max(latest_.measured, count.measured);
    // A decoder that gives more frames than its container counted: the count was short.
    latest_.total = count.total >= 0 ? std::max(count.total, latest_.fed) : count.total;
    const auto now = clock_();
    if (!started_) {
        started_ = now;
    }
    if (!drawn_ || now - *drawn_ >= kRedrawInterval) {
        drawn_ = now;
        draw();
    }
}

void ProgressLine::stage_started(flash::RunStage stage) { this->stage(stage_text(stage)); }

void ProgressLine::stage(const std::string& text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    end_line();
    out_ << text << '\n' << std::flush;
}

void ProgressLine::draw() {
    const double elapsed = started_ ? std::chrono::duration<double>(clock_() - *started_).count() : 0.0;
    const std::string text = pass_line_text(latest_, elapsed);
    // Spaces wipe what a longer earlier drawing left behind.
    out_ << '\r' << text << std::string(drawn_width_ > text.size() ? drawn_width_ - text.size() : 0, ' ')
         << std::flush;
    drawn_width_ = text.size();
    line_open_ = true;
}

void ProgressLine::end_line() {
    if (!started_ || !line_open_) {
        return;
    }
    // Once the pass is over the frames fed are all there are (a video may end before the
    // count its container gave).
    if (latest_.total < 0 || latest_.fed < latest_.total) {
        latest_.total = latest_.fed;
        latest_.measured = std::min(latest_.measured, latest_.fed);
    }
    draw();
    out_ << '\n' << std::flush;
    line_open_ = false;
    started_.reset();
    drawn_.reset();
    drawn_width_ = 0;
}

}  // namespace app
