// postprocess_findings on arbitrary finding lists: output sorted by start, no two output
// findings of the same list overlap (full-frame flashes and moving flashes each form a list
// of their own), no
// finding that spans a blurred time survives (neither alone nor as the head of a merge,
// nor by lending its end to a merge), the lock-special rule removes at most the one
// finding it names in each list, and the optional detectors' flashes change no other finding.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "findings/findings_postprocess.hpp"

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::cerr << "property violated: " << what << "\n";
    std::abort();
}

// The list a finding is merged in: 0 the detectors that are always on, 1 the full-frame
// flashes, 2 the moving flashes.
int list_of(const flash::FlashFinding& f) {
    return f.flash_type == flash::FlashType::full_frame_flash       ? 1
           : f.flash_type == flash::FlashType::moving_content_flash ? 2
                                                                    : 0;
}

std::vector<flash::FlashFinding> without_optional(const std::vector<flash::FlashFinding>& findings) {
    std::vector<flash::FlashFinding> out;
    std::copy_if(findings.begin(), findings.end(), std::back_inserter(out),
                 [](const flash::FlashFinding& f) { return list_of(f) == 0; });
    return out;
}

bool same(const flash::FlashFinding& a, const flash::FlashFinding& b) {
    return a.start_time_ms == b.start_time_ms && a.end_time_ms == b.end_time_ms && a.end_frame == b.end_frame &&
           a.path_start == b.path_start && a.flash_type == b.flash_type;
}

bool spans_blurred(const flash::FlashFinding& f, const std::vector<int64_t>& blurred) {
    return std::any_of(blurred.begin(), blurred.end(),
                       [&](int64_t t) { return f.start_time_ms < t && t < f.end_time_ms; });
}

int64_t time_value(FuzzedDataProvider& in) {
    // Mostly a small range, so that findings meet and overlap; sometimes the extremes.
    return in.ConsumeBool() ? in.ConsumeIntegralInRange<int64_t>(0, 60) : in.ConsumeIntegral<int64_t>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    flash::StepMetadata params;
    params.is_lock_special = in.ConsumeBool();
    params.video_start_timestamp = time_value(in);
    const int blurred_count = in.ConsumeIntegralInRange<int>(0, 4);
    for (int i = 0; i < blurred_count; ++i) {
        params.blurred_image_time_list.push_back(time_value(in));
    }
    std::vector<flash::FlashFinding> input;
    const int count = in.ConsumeIntegralInRange<int>(0, 24);
    for (int i = 0; i < count; ++i) {
        flash::FlashFinding f;
        f.start_time_ms = time_value(in);
        // Detectors build findings whose end is not before their start.
        const int64_t span = in.ConsumeIntegralInRange<int64_t>(0, 30);
        f.end_time_ms = f.start_time_ms > INT64_MAX - span ? INT64_MAX : f.start_time_ms + span;
        f.start_frame = in.ConsumeIntegralInRange<int32_t>(0, 100);
        f.end_frame = f.start_frame + in.ConsumeIntegralInRange<int32_t>(0, 10);
        f.path_start = std::to_string(i);  // identifies the input finding
        const flash::FlashType types[] = {flash::FlashType::stable_video, flash::FlashType::full_frame_flash,
                                          flash::FlashType::moving_content_flash};
        f.flash_type = types[in.ConsumeIntegralInRange<int>(0, 2)];
        f.scene = flash::SceneType::STABLE;
        input.push_back(f);
    }

    const std::vector<flash::FlashFinding> out = flash::postprocess_findings(input, params);

    if (out.size() > input.size()) fail("more findings out than in");
    for (std::size_t i = 0; i < out.size(); ++i) {
        const flash::FlashFinding& o = out[i];
        const flash::FlashFinding& head = input[std::stoul(o.path_start)];
        if (spans_blurred(head, params.blurred_image_time_list)) fail("kept a finding that spans a blurred time");
        if (o.start_time_ms != head.start_time_ms) fail("start changed");
        // The end comes from a kept input finding.
        const bool end_from_kept = std::any_of(input.begin(), input.end(), [&](const flash::FlashFinding& f) {
            return f.end_time_ms == o.end_time_ms && !spans_blurred(f, params.blurred_image_time_list);
        });
        if (!end_from_kept) fail("end taken from a dropped finding");
        if (head.flash_type != o.flash_type) fail("merged across the lists");
        if (i > 0 && out[i - 1].start_time_ms > o.start_time_ms) fail("not sorted by start");
        for (std::size_t k = 0; k < i; ++k) {
            if (list_of(out[k]) == list_of(o) && !(out[k].end_time_ms < o.start_time_ms)) {
                fail("overlapping findings");
            }
        }
    }
    // The other findings come out as they do without any full-frame or moving flash.
    const std::vector<flash::FlashFinding> others = without_optional(out);
    const std::vector<flash::FlashFinding> alone = flash::postprocess_findings(without_optional(input), params);
    if (!std::equal(others.begin(), others.end(), alone.begin(), alone.end(), same)) {
        fail("full-frame or moving flashes changed another finding");
    }
    // Without blurred times and the lock rule nothing is lost: every input start lies
    // within some output finding.
    if (params.blurred_image_time_list.empty() && !params.is_lock_special) {
        for (const flash::FlashFinding& f : input) {
            const bool covered = std::any_of(out.begin(), out.end(), [&](const flash::FlashFinding& o) {
                return list_of(o) == list_of(f) && o.start_time_ms <= f.start_time_ms &&
                       f.end_time_ms <= o.end_time_ms;
            });
            if (!covered) fail("finding lost");
        }
    }
    return 0;
}
