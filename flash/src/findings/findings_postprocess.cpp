#include "findings/findings_postprocess.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

namespace flash {

namespace {

bool by_start(const FlashFinding& a, const FlashFinding& b) { return a.start_time_ms < b.start_time_ms; }

// Time `t` after `start`. Timestamps are the source's and may hold any value, so the
// difference wraps around instead of overflowing.
int64_t since(int64_t t, int64_t start) {
    return static_cast<int64_t>(static_cast<uint64_t>(t) - static_cast<uint64_t>(start));
}

bool spans_blurred_time(const FlashFinding& f, const std::vector<int64_t>& blurred) {
    return std::any_of(blurred.begin(), blurred.end(), [&](int64_t t) {
        return f.start_time_ms < t && t < f.end_time_ms;
    });
}

// Sort, lock-special rule, blurred-time filter and merge, on one list of findings.
std::vector<FlashFinding> filter_and_merge(std::vector<FlashFinding> findings, const StepMetadata& step) {
    // Stable, so findings with equal start times keep the detectors' order and the
    // document is the same on every run.
    std::stable_sort(findings.begin(), findings.end(), by_start);
    if (step.is_lock_special && !findings.empty() && findings.front().start_time_ms == step.video_start_timestamp) {
        findings.erase(findings.begin());
    }
    std::vector<FlashFinding> out;
    for (FlashFinding& p : findings) {
        if (spans_blurred_time(p, step.blurred_image_time_list)) {
            continue;  // a dropped finding takes no part in merging
        }
        if (out.empty() || out.back().end_time_ms < p.start_time_ms) {
            out.push_back(std::move(p));
            continue;
        }
        // Merging only extends the end; the rest of the earlier finding stays as built.
        FlashFinding& last = out.back();
        last.end_time_ms = std::max(last.end_time_ms, p.end_time_ms);
        last.end_frame = std::max(last.end_frame, p.end_frame);
    }
    return out;
}

// Moves the findings of `type` out of `findings`, in order.
std::vector<FlashFinding> take_type(std::vector<FlashFinding>& findings, FlashType type) {
    const auto split = std::stable_partition(findings.begin(), findings.end(),
                                             [type](const FlashFinding& f) { return f.flash_type != type; });
    std::vector<FlashFinding> taken(std::make_move_iterator(split), std::make_move_iterator(findings.end()));
    findings.erase(split, findings.end());
    return taken;
}

// Both lists by start time; at equal start times those of `first` come first.
std::vector<FlashFinding> merge_by_start(std::vector<FlashFinding> first, std::vector<FlashFinding> second) {
    std::vector<FlashFinding> out;
    out.reserve(first.size() + second.size());
    std::merge(std::make_move_iterator(first.begin()), std::make_move_iterator(first.end()),
               std::make_move_iterator(second.begin()), std::make_move_iterator(second.end()),
               std::back_inserter(out), by_start);
    return out;
}

}  // namespace

std::vector<FlashFinding> postprocess_findings(std::vector<FlashFinding> findings, const StepMetadata& step) {
    // Full-frame flashes and flashes in moving content are optional detectors': switching
    // one on must change no other finding, and a flash inside a longer finding must not
    // vanish into it. Each type goes through the same rules as a list of its own.
    std::vector<FlashFinding> full_frame = take_type(findings, FlashType::full_frame_flash);
    std::vector<FlashFinding> moving = take_type(findings, FlashType::moving_content_flash);
    std::vector<FlashFinding> out = filter_and_merge(std::move(findings), step);
    // By start time; at equal start times the other findings come first, then the
    // full-frame flashes, then the moving ones.
    out = merge_by_start(std::move(out), filter_and_merge(std::move(full_frame), step));
    out = merge_by_start(std::move(out), filter_and_merge(std::move(moving), step));
    for (FlashFinding& f : out) {
        f.video_start_time_ms = since(f.start_time_ms, step.video_start_timestamp);
        f.video_end_time_ms = since(f.end_time_ms, step.video_start_timestamp);
    }
    return out;
}

}  // namespace flash
