#include "findings/findings_postprocess.hpp"

#include <algorithm>
#include <utility>

namespace flash {

namespace {
bool spans_blurred_time(const FlashFinding& f, const std::vector<int64_t>& blurred) {
    return std::any_of(blurred.begin(), blurred.end(), [&](int64_t t) {
        return f.start_time_ms < t && t < f.end_time_ms;
    });
}
}  // namespace

std::vector<FlashFinding> postprocess_findings(std::vector<FlashFinding> findings, const StepMetadata& step) {
    // Stable, so findings with equal start times keep the detectors' order and the
    // document is the same on every run.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const FlashFinding& a, const FlashFinding& b) {
                         return a.start_time_ms < b.start_time_ms;
                     });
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
        last.video_end_time_ms = std::max(last.video_end_time_ms, p.video_end_time_ms);
        last.end_frame = std::max(last.end_frame, p.end_frame);
    }
    return out;
}

}  // namespace flash
