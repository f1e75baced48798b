/*
 * Measures frames into cell grids on any thread, puts them back into frame order under a mutex and
 * feeds them to a LightTracker. finish follows any frames still missing, ends tracking and turns
 * the tracked cell changes into a verdict. By default, cell changes become picture transitions,
 * are paired into flashes and counted per second against kFlashesPerSecondAllowed. Under the
 * broadcast rule, counted transitions are kept one by one and counted in bands for warning,
 * extended and failing windows. The per-frame luminance change and red measure are padded or cut
 * to the frame count.
 */
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>

#include <opencv2/imgproc.hpp>

#include "flash/photosensitivity.hpp"
#include "photosensitivity/flash_pairing.hpp"
#include "photosensitivity/flash_rate.hpp"
#include "photosensitivity/flash_rule.hpp"
#include "photosensitivity/light_tracker.hpp"
#include "photosensitivity/picture_transitions.hpp"
#include "photosensitivity/srgb_table.hpp"
#include "photosensitivity/transition_bands.hpp"

namespace flash {

namespace {

// One frame as measured on a worker, waiting for its turn.
struct Measured {
    // Both stay empty for a frame that could not be measured, and the tracker then breaks the
    // recording there.
    std::optional<CellLayout> layout;
    std::optional<LightGrid> grid;
    bool repeat = false;  // measures as the frame before it, which comes first
};

// which indexes into seen. The cells of the chosen flashes are merged, then bounded together as
// one rectangle.
PixelRect bounds_of(const FieldCover& cover, const std::vector<SeenFlash>& seen, const std::vector<std::size_t>& which) {
    CellMask cells(static_cast<std::size_t>(cover.layout().cells()), 0);
    for (const std::size_t f : which) {
        for (std::size_t c = 0; c < cells.size(); ++c) {
            cells[c] |= seen[f].cells[c];
        }
    }
    return cover.bounds(cells);
}

// Cell changes become picture transitions, then flashes paired with their times and the breaks,
// then a per-second count. Each flash and each failing stretch is then copied out with its times
// and pixel bounds.
FlashRate rate_of(const std::vector<CellChange>& changes, const std::vector<int32_t>& breaks, const FieldCover& cover,
                  const std::vector<int64_t>& times) {
    const auto frames = static_cast<int32_t>(times.size());
    const std::vector<Transition> transitions = picture_transitions(changes, frames, cover);
    const std::vector<SeenFlash> seen = pair_transitions(
        transitions, cover, [&times](int32_t frame) { return times[static_cast<std::size_t>(frame)]; }, breaks);
    const FlashRateCount count = count_flash_rate(seen, times, cover);
    FlashRate rate;
    rate.max_per_second = count.max_per_second;
    rate.per_second = count.per_second;
    for (const SeenFlash& s : seen) {
        rate.flashes.push_back({s.start_frame, s.end_frame, times[static_cast<std::size_t>(s.start_frame)],
                                times[static_cast<std::size_t>(s.end_frame)], cover.bounds(s.cells)});
    }
    for (const TooManyFlashes& t : count.failing) {
        rate.failing_windows.push_back({t.start_time_ms, t.end_time_ms, t.flashes, bounds_of(cover, seen, t.flashes)});
    }
    return rate;
}

std::vector<BandWindow> windows_of(const std::vector<BandStretch>& band, const FieldCover& cover,
                                   const std::vector<SeenFlash>& spans) {
    std::vector<BandWindow> out;
    for (const BandStretch& b : band) {
        out.push_back({b.start_time_ms, b.end_time_ms, b.transitions, bounds_of(cover, spans, b.transitions)});
    }
    return out;
}

TransitionRate transitions_of(const std::vector<CellChange>& changes, const FieldCover& cover,
                              const std::vector<int64_t>& times) {
    const auto frames = static_cast<int32_t>(times.size());
    // Each counted transition keeps its span as a SeenFlash, so the band counter and bounds_of
    // handle the spans as they handle flashes.
    const std::vector<CountedTransition> counted = counted_transitions(picture_transitions(changes, frames, cover));
    std::vector<SeenFlash> spans;
    TransitionRate rate;
    for (const CountedTransition& t : counted) {
        spans.push_back(t.span);
        rate.transitions.push_back({t.span.start_frame, t.span.end_frame,
                                    times[static_cast<std::size_t>(t.span.start_frame)],
                                    times[static_cast<std::size_t>(t.span.end_frame)], t.direction,
                                    cover.bounds(t.span.cells)});
    }
    TransitionBands bands = count_transition_bands(spans, times, cover);
    rate.max_per_second = bands.max_per_second;
    rate.per_second = std::move(bands.per_second);
    rate.warning_windows = windows_of(bands.warning, cover, spans);
    rate.extended_windows = windows_of(bands.extended, cover, spans);
    rate.failing_windows = windows_of(bands.failing, cover, spans);
    return rate;
}

// The worse of the two kinds' bands.
std::string broadcast_verdict(const TransitionRate& general, const TransitionRate& red) {
    // Selects one band vector through a pointer to member and tests it in both kinds.
    const auto any = [&](std::vector<BandWindow> TransitionRate::*band) {
        return !(general.*band).empty() || !(red.*band).empty();
    };
    // Checks from worst to mildest: any failing window, then any extended one, then any warning.
    if (any(&TransitionRate::failing_windows)) {
        return "fail";
    }
    if (any(&TransitionRate::extended_windows)) {
        return "extended_fail";
    }
    return any(&TransitionRate::warning_windows) ? "pass_with_warning" : "pass";
}

// Any other value of the rule string selects the default rule.
bool broadcast_rule(const PhotosensitivityParams& p) { return p.photosensitivity_rule == "broadcast"; }

LuminanceRule luminance_rule(const PhotosensitivityParams& p) {
    return broadcast_rule(p) ? broadcast_luminance_rule(p.photosensitivity_display_white) : LuminanceRule{};
}

}  // namespace

// Frames are measured on any worker, in any order, and followed in frame order: a frame
// waits until every frame before it has come.
struct PhotosensitivityMeter::State {
    // The linearisation table is built once per meter and shared by every worker's measuring.
    explicit State(const PhotosensitivityParams& p)
        : params(p),
          table(linear_srgb_table()),
          tracker(p.photosensitivity_field_width, p.photosensitivity_field_height, luminance_rule(p)) {}

    void follow(const Measured& measured) {
        // A repeat reuses the last frame that was not a repeat, so a repeat that follows an
        // unmeasured frame is unmeasured as well.
        if (!measured.repeat) {
            last = measured;
        }
        // Passes pointers into last, which stay valid for the length of the add call.
        tracker.add(next, last.layout ? &*last.layout : nullptr, last.grid ? &*last.grid : nullptr);
        ++next;
    }

    // Frame `position` has come, measured: it follows once every frame before it has.
    void arrive(int32_t position, Measured measured) {
        // Positions already followed are dropped. emplace keeps an existing entry, so a second
        // report of a position still waiting is dropped too.
        if (position < next) {
            return;  // told twice: the first one stands
        }
        waiting.emplace(position, std::move(measured));
        // Follows the waiting frames in a row from next. For example, with next 3 and {3, 4, 6}
        // waiting, frames 3 and 4 follow, next becomes 5 and 6 keeps waiting.
        for (auto it = waiting.begin(); it != waiting.end() && it->first == next; it = waiting.erase(it)) {
            follow(it->second);
        }
    }

    const PhotosensitivityParams params;
    const std::array<uint16_t, 256> table;
    // Guards waiting, next, tracker and last; measuring happens outside it.
    std::mutex guard;  // what follows
    std::map<int32_t, Measured> waiting;
    int32_t next = 0;
    LightTracker tracker;
    Measured last;  // the frame followed last that was not a repeat
};

// For example, 3 flashes in a second pass and 4 fail.
bool FlashRate::passes() const { return max_per_second <= kFlashesPerSecondAllowed; }

PhotosensitivityMeter::PhotosensitivityMeter(const PhotosensitivityParams& params)
    : state_(std::make_unique<State>(params)) {}

PhotosensitivityMeter::~PhotosensitivityMeter() = default;

void PhotosensitivityMeter::observe(int32_t position, const cv::Mat& bgr) {
    const PhotosensitivityParams& params = state_->params;
    Measured measured;
    // An empty frame or one of another type stays unmeasured. A grey frame is converted to three
    // channels first.
    if (!bgr.empty() && (bgr.type() == CV_8UC3 || bgr.type() == CV_8UC1)) {
        cv::Mat colour = bgr;
        if (bgr.type() == CV_8UC1) {
            cv::cvtColor(bgr, colour, cv::COLOR_GRAY2BGR);
        }
        // Measured before the lock is taken, so workers measure in parallel and only hand over in
        // turn.
        measured.layout =
            cell_layout(colour.size(), params.photosensitivity_field_width, params.photosensitivity_field_height);
        measured.grid = measure_light(colour, *measured.layout, state_->table);
    }
    const std::lock_guard<std::mutex> lock(state_->guard);
    state_->arrive(position, std::move(measured));
}

void PhotosensitivityMeter::observe_repeat(int32_t position) {
    Measured repeat;
    // Position 0 has no frame before it, so its repeat arrives as an unmeasured frame.
    repeat.repeat = position > 0;
    const std::lock_guard<std::mutex> lock(state_->guard);
    state_->arrive(position, std::move(repeat));
}

PhotosensitivityVerdict PhotosensitivityMeter::finish(const FrameList& frames) {
    State& s = *state_;
    std::lock_guard<std::mutex> lock(s.guard);
    // Frames never observed come in their turn as frames that cannot be measured.
    while (s.next < static_cast<int32_t>(frames.size())) {
        const auto it = s.waiting.find(s.next);
        if (it == s.waiting.end()) {
            s.follow(Measured{});
        } else {
            s.follow(it->second);
            s.waiting.erase(it);
        }
    }
    TrackedLight light = s.tracker.finish();
    PhotosensitivityVerdict verdict;
    verdict.field.width_share = s.params.photosensitivity_field_width;
    verdict.field.height_share = s.params.photosensitivity_field_height;
    verdict.luminance_change = std::move(light.luminance_change);
    verdict.red_measure = std::move(light.red_measure);
    // Pads with NaN, or cuts down, to exactly one value per frame.
    verdict.luminance_change.resize(frames.size(), std::nan(""));
    verdict.red_measure.resize(frames.size(), std::nan(""));
    std::vector<int64_t> times;
    times.reserve(frames.size());
    for (const FrameRecord& f : frames) {
        times.push_back(f.timestamp_ms);
    }
    if (broadcast_rule(s.params)) {
        verdict.broadcast.emplace();
        verdict.broadcast->display_white = s.params.photosensitivity_display_white;
        // Filled with zeros before the cover test, so a recording where nothing could be measured
        // still has one count per frame.
        verdict.broadcast->general.per_second.assign(frames.size(), 0);
        verdict.broadcast->red.per_second.assign(frames.size(), 0);
    }
    // No frame could be measured, so only the zero counts are reported.
    if (!light.cover) {
        verdict.general.per_second.assign(frames.size(), 0);
        verdict.red.per_second.assign(frames.size(), 0);
        return verdict;
    }
    const FieldCover& cover = *light.cover;
    const CellLayout& layout = cover.layout();
    // Field cells times pixels per cell. For example, a field of 16 cells in 64 columns across
    // 1920 pixels gives 16 × 1920 / 64 = 480.
    verdict.field.width_px = static_cast<int32_t>(
        std::lround(static_cast<double>(cover.field().columns) * layout.frame_width / layout.columns()));
    verdict.field.height_px = static_cast<int32_t>(
        std::lround(static_cast<double>(cover.field().rows) * layout.frame_height / layout.rows()));
    if (verdict.broadcast) {
        BroadcastVerdict& b = *verdict.broadcast;
        b.general = transitions_of(light.general, cover, times);
        b.red = transitions_of(light.red, cover, times);
        b.verdict = broadcast_verdict(b.general, b.red);
        // A warning still passes, but extended flashing fails.
        verdict.passes = b.verdict == "pass" || b.verdict == "pass_with_warning";
        // Under the broadcast rule, the default rule's counts are left at zero for each frame.
        verdict.general.per_second.assign(frames.size(), 0);
        verdict.red.per_second.assign(frames.size(), 0);
        return verdict;
    }
    verdict.general = rate_of(light.general, light.breaks, cover, times);
    verdict.red = rate_of(light.red, light.breaks, cover, times);
    // Both kinds must pass; flash pairing uses the breaks, so no flash spans a frame that broke
    // the recording.
    verdict.passes = verdict.general.passes() && verdict.red.passes();
    return verdict;
}

}  // namespace flash
