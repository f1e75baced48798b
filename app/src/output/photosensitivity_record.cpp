/*
 * Copies a photosensitivity verdict into the report's structures, field for field. Each flash,
 * transition and window area becomes an Outline, the general and red counts are converted the same
 * way, and the broadcast part is filled only when the verdict has one.
 */
#include "output/photosensitivity_record.hpp"

namespace app {

namespace {

// The braces fill the Outline's fields in their declared order, so x, y, width, height must match
// that order.
report::Outline outline_of(const flash::PixelRect& r) { return {r.x, r.y, r.width, r.height}; }

// Copies the peak rate and the per-second counts as they are, then converts each flash and each
// failing window. The brace lists depend on the report structs' member order.
report::FlashCount count_of(const flash::FlashRate& rate) {
    report::FlashCount count;
    count.max_per_second = rate.max_per_second;
    count.per_second = rate.per_second;
    for (const flash::PhotoFlash& f : rate.flashes) {
        count.flashes.push_back({f.start_frame, f.end_frame, f.start_time_ms, f.end_time_ms, outline_of(f.area)});
    }
    for (const flash::FailingWindow& w : rate.failing_windows) {
        count.failing_windows.push_back({w.start_time_ms, w.end_time_ms, w.flashes, outline_of(w.area)});
    }
    return count;
}

// Used for all three window lists of a transition rate, so the warning, extended and failing
// windows share one shape in the report.
std::vector<report::TransitionWindow> windows_of(const std::vector<flash::BandWindow>& band) {
    std::vector<report::TransitionWindow> out;
    for (const flash::BandWindow& w : band) {
        out.push_back({w.start_time_ms, w.end_time_ms, w.transitions, outline_of(w.area)});
    }
    return out;
}

report::TransitionCount transitions_of(const flash::TransitionRate& rate) {
    report::TransitionCount count;
    count.max_per_second = rate.max_per_second;
    count.per_second = rate.per_second;
    for (const flash::PictureTransition& t : rate.transitions) {
        count.transitions.push_back(
            {t.start_frame, t.end_frame, t.start_time_ms, t.end_time_ms, t.direction, outline_of(t.area)});
    }
    count.warning_windows = windows_of(rate.warning_windows);
    count.extended_windows = windows_of(rate.extended_windows);
    count.failing_windows = windows_of(rate.failing_windows);
    return count;
}

}  // namespace

report::PhotosensitivityCheck photosensitivity_record(const flash::PhotosensitivityVerdict& verdict) {
    report::PhotosensitivityCheck check;
    check.passes = verdict.passes;
    check.field_width_share = verdict.field.width_share;
    check.field_height_share = verdict.field.height_share;
    check.field_width_px = verdict.field.width_px;
    check.field_height_px = verdict.field.height_px;
    check.general = count_of(verdict.general);
    check.red = count_of(verdict.red);
    // When the verdict has no broadcast part, check.broadcast keeps its default value. The brace
    // list fills the verdict, the display white, then the general and red transition counts in
    // that order.
    if (verdict.broadcast) {
        check.broadcast = report::BroadcastCheck{verdict.broadcast->verdict, verdict.broadcast->display_white,
                                                 transitions_of(verdict.broadcast->general),
                                                 transitions_of(verdict.broadcast->red)};
    }
    return check;
}

}  // namespace app
