/*
 * Builds the report as one self-contained HTML page and writes it to a file. write_report_html
 * checks the series, then PageWriter appends the head, summary, optional photosensitivity section,
 * timeline, findings table, one section per finding, the viewer and the data scripts to a single
 * string. These sections share a FrameLookup, a time origin and a TimelineAxis. PictureStore
 * decodes and encodes each shown frame once, keeping thumbnails by place and full-size views by
 * frame index. The views are emitted only in data_scripts, so that step has to come after every
 * filmstrip.
 */
#include "report/report_html.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "filmstrip.hpp"
#include "flash_rate_chart.hpp"
#include "frame_lookup.hpp"
#include "frame_picture.hpp"
#include "html_text.hpp"
#include "report/output_file.hpp"
#include "page_assets.hpp"
#include "timeline_data.hpp"
#include "value_text.hpp"

namespace report {

namespace {

using nlohmann::json;

// Thumbnails fit this box (at most 320 pixels wide); the full-size view fits the larger one.
constexpr int kThumbWidth = 320;
constexpr int kThumbHeight = 400;
// The full-size view box is square, so a frame keeps its aspect ratio with its longer side at most
// 1280 pixels.
constexpr int kViewSide = 1280;
// Thumbnails are shown at most this tall (report_page.css, .pic img).
constexpr double kThumbShownHeight = 280;
constexpr int kThumbQuality = 82;
constexpr int kViewQuality = 85;
// Rows of the findings lane above the plot before labels are left out.
constexpr int kLaneRows = 4;
// Share of the lane a label needs beside its span, so labels of near findings do not overlap.
constexpr double kLabelRoom = 0.14;

// Unknown kinds map to "other", so a class name never carries the scene text itself.
std::string scene_class(const std::string& kind) {
    if (kind == "STABLE") return "stable";
    if (kind == "ANIMATOR") return "animator";
    if (kind == "SPECIAL") return "special";
    return "other";
}

std::string percent(double fraction) {
    char buf[32];
    // Four decimals keep positions on the lane and outlines precise, e.g. 0.25 gives "25.0000%".
    std::snprintf(buf, sizeof buf, "%.4f%%", fraction * 100.0);
    return buf;
}

std::string file_name(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    // A path ending in a separator has an empty file name, so the whole path is shown instead.
    return name.empty() ? path : name;
}

std::string with_commas(std::size_t n) {
    std::string digits = std::to_string(n);
    // Commas go in from the right, every three digits: 1234567 becomes "1234,567" and then
    // "1,234,567", and the loop stops at i = 1.
    for (std::size_t i = digits.size(); i > 3; i -= 3) {
        digits.insert(i - 3, ",");
    }
    return digits;
}

std::string frame_range(int32_t first, int32_t last) {
    // One number for a one-frame range, otherwise "first–last" with an en dash.
    return first == last ? std::to_string(first) : std::to_string(first) + "–" + std::to_string(last);
}

const char* role_name(ShotRole role) {
    switch (role) {
        case ShotRole::before: return "before";
        case ShotRole::after: return "after";
        case ShotRole::inside: break;
    }
    // The inside case breaks out of the switch, so it shares this return with any value the switch
    // does not name.
    return "inside";
}

// Pictures of the frames shown, each frame decoded and encoded once.
class PictureStore {
public:
    PictureStore(const RunTrace& trace, const FrameProvider& frames) : trace_(trace), frames_(frames) {}

    struct Entry {
        std::optional<Picture> thumb;
        int source_width = 0;
        int source_height = 0;
    };

    // The returned reference stays valid across later calls, because std::map never moves its
    // nodes on insertion.
    const Entry& get(std::size_t place) {
        auto it = entries_.find(place);
        if (it != entries_.end()) {
            return it->second;
        }
        const int32_t index = trace_.frames[place].index;
        Entry entry;
        cv::Mat frame;
        try {
            // A provider that tests false yields no frames at all, so every picture shows as
            // missing.
            frame = frames_ ? frames_(index) : cv::Mat();
        } catch (const std::exception&) {
            frame = cv::Mat();  // a frame that cannot be read is shown as missing
        }
        if (!frame.empty()) {
            // A failed frame is cached too, as an entry without a thumbnail, so it is neither read
            // nor encoded again.
            entry.thumb = encode_picture(frame, kThumbWidth, kThumbHeight, kThumbQuality);
            if (entry.thumb) {
                entry.source_width = frame.cols;
                entry.source_height = frame.rows;
                bytes_ += entry.thumb->data_uri.size();
                // A full-size view is made only when the thumbnail succeeded. It is keyed by the
                // frame's index as a string, because JSON object keys are strings, and that index
                // is the one the page's buttons carry in data-frame.
                if (auto view = encode_picture(frame, kViewSide, kViewSide, kViewQuality)) {
                    bytes_ += view->data_uri.size();
                    views_[std::to_string(index)] = std::move(view->data_uri);
                }
            }
        }
        return entries_.emplace(place, std::move(entry)).first->second;
    }

    std::size_t bytes() const { return bytes_; }
    const json& views() const { return views_; }

private:
    const RunTrace& trace_;
    const FrameProvider& frames_;
    std::map<std::size_t, Entry> entries_;
    json views_ = json::object();
    std::size_t bytes_ = 0;
};

// Writes the page into out_ in one pass. Each section appends its markup, and write() hands the
// finished string over. The writer is meant to be used once, since write() moves out_ away.
class PageWriter {
public:
    PageWriter(const RunSummary& summary, const RunTrace& trace, const FrameProvider& frames,
               const ReportLimits& limits)
        : summary_(summary),
          trace_(trace),
          limits_(limits),
          lookup_(trace.frames),
          origin_(summary.time_origin_ms ? *summary.time_origin_ms
                                         : (trace.frames.empty() ? 0 : trace.frames.front().timestamp_ms)),
          axis_(trace.frames, origin_),
          pictures_(trace, frames) {}

    std::string write() {
        head();
        out_ += "<body>\n";
        header();
        out_ += "<main class=\"wrap\">\n";
        summary_section();
        if (trace_.photosensitivity) {
            photosensitivity_section(*trace_.photosensitivity);
        }
        timeline_section();
        findings_table();
        for (std::size_t i = 0; i < trace_.findings.size(); ++i) {
            finding_section(i);
        }
        out_ += "</main>\n";
        viewer();
        data_scripts();
        out_ += "</body>\n</html>\n";
        // Moving out_ leaves the writer empty, so a second write() would not give the page again.
        return std::move(out_);
    }

private:
    std::string relative_time(std::size_t place) const {
        return format_time(trace_.frames[place].timestamp_ms - origin_);
    }

    std::string title_name() const {
        if (summary_.title) {
            return *summary_.title;
        }
        // Without a title, the first input's file name is used, and "(no input)" when there are
        // none.
        return summary_.inputs.empty() ? std::string("(no input)") : file_name(summary_.inputs.front());
    }

    void head() {
        out_ += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
        out_ += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
        // Nothing on the page may be fetched from anywhere: pictures are data URIs, style
        // and script are inline.
        out_ += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
                "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n";
        // A title element holds only text, so marks are written as marked_text and escaped, not as
        // the spans name_html makes.
        out_ += "<title>glimmerscan report · " + html_text(marked_text(title_name())) + "</title>\n";
        out_ += "<style>\n";
        out_ += kPageStyle;
        out_ += "</style>\n</head>\n";
    }

    void header() {
        out_ += "<header class=\"page-head\"><div class=\"wrap\">\n";
        out_ += "<div class=\"brand\">glimmerscan <span>flash report</span></div>\n";
        // dir="auto" lets a right-to-left name set its own direction, while marks still show any
        // bidirectional controls inside it.
        out_ += "<h1 id=\"input-name\" dir=\"auto\">" + name_html(title_name()) + "</h1>\n";
        out_ += "<ul class=\"inputs\">";
        for (const std::string& input : summary_.inputs) {
            out_ += "<li><code dir=\"auto\">" + name_html(input) + "</code></li>";
        }
        out_ += "</ul>\n</div></header>\n";
    }

    void fact(const std::string& label, const std::string& value) {
        // Label and value go in as given, so callers pass only generated text or text already
        // escaped with html_text.
        out_ += "<div><dt>" + label + "</dt><dd>" + value + "</dd></div>";
    }

    void summary_section() {
        const auto& frames = trace_.frames;
        out_ += "<section class=\"card summary\" aria-label=\"Run\">\n<dl class=\"facts\">";
        fact("Input type", html_text(summary_.input_type));
        fact("Frames", with_commas(frames.size()));
        // A duration needs two timestamps, so fewer than two frames give a dash.
        fact("Duration", frames.size() < 2
                             ? std::string("–")
                             : format_time(frames.back().timestamp_ms - frames.front().timestamp_ms));
        if (const std::optional<VariableRate>& v = summary_.variable_rate) {
            char rate[32];
            std::snprintf(rate, sizeof rate, "%.3f", v->analysed_rate);
            std::string shown = rate;
            // Trailing zeros and then a bare point are cut: 29.970 becomes "29.97", and 30.000
            // becomes "30." and then "30". "%.3f" always prints a digit before the point, so
            // something is always found.
            shown.erase(shown.find_last_not_of('0') + 1);
            if (!shown.empty() && shown.back() == '.') {
                shown.pop_back();
            }
            // Short values: a long one stretches every tile of the row. "Frames" counts the
            // slots analysed, these the frames the recorder wrote.
            fact("Variable rate, analysed at", shown + " / s");
            fact("Recorded frames", with_commas(static_cast<std::size_t>(v->recorded_frames)));
        }
        fact("Frame size", summary_.frame_width > 0 && summary_.frame_height > 0
                               ? std::to_string(summary_.frame_width) + " × " + std::to_string(summary_.frame_height)
                               : std::string("–"));
        char wall[32];
        std::snprintf(wall, sizeof wall, "%.2f s", summary_.wall_time_s);
        fact("Wall time", wall);
        fact("Findings", std::to_string(trace_.findings.size()));
        out_ += "</dl>\n";

        std::vector<std::pair<std::string, int>> per_type;
        // Counts per type in order of first appearance, with a linear search that keeps that
        // order.
        for (const Finding& f : trace_.findings) {
            auto it = std::find_if(per_type.begin(), per_type.end(),
                                   [&](const auto& entry) { return entry.first == f.flash_type; });
            if (it == per_type.end()) {
                per_type.emplace_back(f.flash_type, 1);
            } else {
                ++it->second;
            }
        }
        out_ += "<div class=\"by-type\">";
        if (per_type.empty()) {
            out_ += "<span class=\"none\">No findings.</span>";
        }
        for (const auto& [type, count] : per_type) {
            out_ += "<span class=\"chip\"><b>" + std::to_string(count) + "</b> " + html_text(type) + "</span>";
        }
        out_ += "</div>\n";

        out_ += "<h2 class=\"sub\">Parameters</h2>\n";
        if (summary_.changed_params.empty()) {
            out_ += "<p class=\"muted\">Every parameter at its built-in default.</p>\n";
        } else {
            out_ += "<table class=\"params\"><thead><tr><th>Differs from its default</th><th>Value</th>"
                    "<th>Set in</th></tr></thead><tbody>\n";
            for (const ChangedParam& p : summary_.changed_params) {
                out_ += "<tr><td><code>" + html_text(p.key) + "</code></td><td><code>" + html_text(p.value) +
                        "</code></td><td>" + html_text(p.source) + "</td></tr>\n";
            }
            out_ += "</tbody></table>\n";
        }
        out_ += "</section>\n";
    }

    void timeline_section() {
        out_ += "<section class=\"card\" id=\"timeline\">\n<div class=\"card-head\"><h2>Timeline</h2>";
        out_ += "<div class=\"legend\"><span><i class=\"sw sw-line\"></i>similarity</span>"
                "<span><i class=\"sw sw-stable\"></i>STABLE</span><span><i class=\"sw sw-animator\"></i>ANIMATOR"
                "</span><span><i class=\"sw sw-special\"></i>SPECIAL</span><span><i class=\"sw sw-finding\"></i>"
                "finding</span></div></div>\n";

        // Findings as links above the plot, in rows so that their labels do not overlap.
        std::string lane;
        double row_end[kLaneRows];
        std::fill(std::begin(row_end), std::end(row_end), -1.0);
        int rows_used = 0;
        for (std::size_t i = 0; i < trace_.findings.size(); ++i) {
            const Finding& f = trace_.findings[i];
            const auto span = finding_span(f, trace_, axis_, lookup_);
            if (!span) {
                continue;
            }
            const double left = axis_.fraction(span->x0);
            const double right = axis_.fraction(span->x1);
            // A finding takes the first row that ends at or before its left edge. When none does,
            // it goes to the row that ends earliest and is marked tight. For example, with row 0
            // ending at 0.24, a finding from 0.20 to 0.22 goes to row 1, which then ends at
            // max(0.22, 0.20 + 0.14) = 0.34.
            int row = -1;
            for (int r = 0; r < kLaneRows; ++r) {
                if (row_end[r] <= left) {
                    row = r;
                    break;
                }
            }
            const bool tight = row < 0;
            if (tight) {
                row = static_cast<int>(std::min_element(std::begin(row_end), std::end(row_end)) - std::begin(row_end));
            }
            row_end[row] = std::max(row_end[row], std::max(right, left + kLabelRoom));
            rows_used = std::max(rows_used, row + 1);
            const std::string number = std::to_string(i + 1);
            const std::string label = "#" + number + " " + html_text(f.flash_type);
            // Near the right end a label runs leftwards from its span's end.
            const bool at_end = left > 1.0 - kLabelRoom;
            const std::string place = at_end ? "right:" + percent(1.0 - right) : "left:" + percent(left);
            lane += "<a class=\"tl-finding" + std::string(tight ? " tight" : "") + std::string(at_end ? " end" : "") +
                    "\" href=\"#finding-" + number + "\" style=\"" + place + ";width:" + percent(right - left) +
                    ";top:" + std::to_string(row * 22) + "px\" title=\"" + label + ", frames " +
                    frame_range(f.start_frame, f.end_frame) + "\"><span>" + label + "</span></a>";
        }
        // Rows are 22 px apart, and the lane keeps at least one row of height even without
        // findings.
        out_ += "<div class=\"tl\" id=\"tl\">\n<div class=\"tl-lane\" style=\"height:" +
                std::to_string(std::max(rows_used, 1) * 22) + "px\">" + lane + "</div>\n";
        out_ += "<canvas class=\"tl-canvas\" role=\"img\" aria-label=\"Similarity of every frame over "
                "time, scenes and findings\"></canvas>\n";
        out_ += "<div class=\"tl-cursor\" hidden></div><div class=\"tl-tip\" hidden></div>\n</div>\n";
        // points_ holds fewer entries than there are frames only when fold_timeline merged frames
        // to stay within the point limit.
        if (trace_.frames.size() > points_.size()) {
            out_ += "<p class=\"muted small\">" + with_commas(trace_.frames.size()) + " frames drawn as " +
                    with_commas(points_.size()) +
                    " points; each point keeps the lowest and highest similarity of its frames.</p>\n";
        }
        if (!axis_.by_time() && trace_.frames.size() > 1) {
            out_ += "<p class=\"muted small\">The timestamps do not rise over the recording, so the "
                    "timeline is drawn by frame number.</p>\n";
        }
        out_ += "</section>\n";
    }

    void findings_table() {
        out_ += "<section class=\"card\" id=\"findings\">\n<div class=\"card-head\"><h2>Findings</h2></div>\n";
        if (trace_.findings.empty()) {
            out_ += "<p class=\"muted\">No findings in this recording.</p>\n</section>\n";
            return;
        }
        out_ += "<table class=\"findings\"><thead><tr><th>#</th><th>Type</th><th>Scene</th>"
                "<th class=\"num\">Start time</th><th class=\"num\">End time</th><th class=\"num\">Start frame</th>"
                "<th class=\"num\">End frame</th><th class=\"num\">Duration</th></tr></thead><tbody>\n";
        for (std::size_t i = 0; i < trace_.findings.size(); ++i) {
            const Finding& f = trace_.findings[i];
            // Numbers start at 1 and match the finding-N anchors that the timeline lane links to.
            const std::string link = "<a href=\"#finding-" + std::to_string(i + 1) + "\">";
            out_ += "<tr><td>" + link + "#" + std::to_string(i + 1) + "</a></td><td>" + link +
                    html_text(f.flash_type) + "</a></td><td><span class=\"scene scene-" + scene_class(f.scene) +
                    "\">" + html_text(f.scene) + "</span></td><td class=\"num\">" +
                    format_time(f.video_start_time_ms) + "</td><td class=\"num\">" +
                    format_time(f.video_end_time_ms) + "</td><td class=\"num\">" + std::to_string(f.start_frame) +
                    "</td><td class=\"num\">" + std::to_string(f.end_frame) + "</td><td class=\"num\">" +
                    std::to_string(f.during_time_ms) + " ms</td></tr>\n";
        }
        out_ += "</tbody></table>\n</section>\n";
    }

    void finding_section(std::size_t i) {
        const Finding& f = trace_.findings[i];
        const std::string number = std::to_string(i + 1);
        out_ += "<section class=\"card finding\" id=\"finding-" + number + "\">\n<div class=\"card-head\"><h3>"
                "<span class=\"num\">#" + number + "</span> " + html_text(f.flash_type) +
                "</h3><span class=\"scene scene-" + scene_class(f.scene) + "\">" + html_text(f.scene) +
                "</span><a class=\"back\" href=\"#timeline\">Timeline ↑</a></div>\n";
        out_ += "<p class=\"meta\">Frames " + frame_range(f.start_frame, f.end_frame) + " · " +
                format_time(f.video_start_time_ms) + " to " + format_time(f.video_end_time_ms) + " · " +
                std::to_string(f.during_time_ms) + " ms";
        if (f.outline) {
            out_ += " · <span class=\"outlined\">changed area outlined</span>";
        }
        out_ += "<br><code>" + html_text(f.path_start) + "</code> → <code>" + html_text(f.path_end) +
                "</code></p>\n";

        // Findings past the first max_filmstrips get no pictures, however much of the budget is
        // left.
        if (i >= limits_.max_filmstrips) {
            out_ += "<p class=\"muted\">No pictures: they are shown for the first " +
                    std::to_string(limits_.max_filmstrips) + " findings only.</p>\n</section>\n";
            return;
        }
        // The budget is checked only before a strip starts, so a strip begun under it is drawn in
        // full and can take the total past it.
        if (pictures_.bytes() >= limits_.picture_budget_bytes) {
            out_ += "<p class=\"muted\">No pictures: the report holds as many pictures as it may.</p>\n"
                    "</section>\n";
            return;
        }
        const std::vector<Shot> shots = filmstrip_shots(f, trace_.frames, lookup_);
        if (shots.empty()) {
            out_ += "<p class=\"muted\">Its frames are not part of the run.</p>\n</section>\n";
            return;
        }
        out_ += "<div class=\"strip\">\n";
        for (const Shot& shot : shots) {
            filmstrip_frame(shot, f.outline);
        }
        out_ += "</div>\n</section>\n";
    }

    // The verdict, the flashes per second over the recording and a filmstrip of each
    // failing window.
    void photosensitivity_section(const PhotosensitivityCheck& check) {
        if (check.broadcast) {
            broadcast_section(check, *check.broadcast);
            return;
        }
        out_ += "<section class=\"card photosensitivity\" id=\"photosensitivity\">\n<div class=\"card-head\">"
                "<h2>Photosensitivity</h2><span class=\"verdict verdict-" +
                std::string(check.passes ? "pass\">pass" : "fail\">fail") +
                "</span><div class=\"legend\"><span><i class=\"sw sw-general\"></i>general flashes</span>"
                "<span><i class=\"sw sw-red\"></i>red flashes</span><span><i class=\"sw sw-limit\"></i>limit"
                "</span></div></div>\n";
        out_ += "<p class=\"rule\">More than three general flashes, or more than three red flashes, within "
                "one second fail. A flash counts when its area covers a quarter of a visual field of 10°, "
                "taken as " +
                std::to_string(check.field_width_px) + " × " + std::to_string(check.field_height_px) +
                " pixels.</p>\n<dl class=\"facts\">";
        // Three flashes a second is the limit, so counts above 3 are styled "over".
        const auto kind_fact = [&](const std::string& name, const FlashCount& count) {
            fact(name + " flashes", std::to_string(count.flashes.size()));
            fact("Most " + name + " in 1 s",
                 "<span class=\"" + std::string(count.max_per_second > 3 ? "over" : "within") + "\">" +
                     std::to_string(count.max_per_second) + "</span>");
        };
        kind_fact("General", check.general);
        kind_fact("Red", check.red);
        out_ += "</dl>\n";
        out_ += flash_rate_chart(check, axis_, trace_.frames.size()) + "\n";
        window_strips("general", check.general);
        window_strips("red", check.red);
        out_ += "</section>\n";
    }

    static std::string white_text(double cd_m2) {
        char buf[32];
        // "%g" drops needless zeros: 200.0 prints as "200" and 80.5 as "80.5".
        std::snprintf(buf, sizeof buf, "%g", cd_m2);
        return buf;
    }

    // The broadcast rule's verdict, the transitions per second with the bands shaded, and a
    // filmstrip of the first window of each band.
    void broadcast_section(const PhotosensitivityCheck& check, const BroadcastCheck& b) {
        // Each choice carries the closing quote and ">" of the class attribute it goes into. Any
        // verdict other than the three named ones is shown as "Fails".
        const std::string shown = b.verdict == "pass"                ? "pass\">Passes"
                                  : b.verdict == "pass_with_warning" ? "warning\">Passes with a warning"
                                  : b.verdict == "extended_fail"     ? "fail\">Fails: extended flashing"
                                                                     : "fail\">Fails";
        out_ += "<section class=\"card photosensitivity\" id=\"photosensitivity\">\n<div class=\"card-head\">"
                "<h2>Photosensitivity</h2><span class=\"verdict verdict-" +
                shown +
                "</span><div class=\"legend\"><span><i class=\"sw sw-general\"></i>general transitions</span>"
                "<span><i class=\"sw sw-red\"></i>red transitions</span><span><i class=\"sw sw-limit\"></i>limit"
                "</span><span><i class=\"sw sw-warning\"></i>warning</span><span><i class=\"sw sw-extended\"></i>"
                "extended</span><span><i class=\"sw sw-fail\"></i>fail</span></div></div>\n";
        out_ += "<p class=\"rule\">Broadcast rule: more than six transitions within one second fail; four or more a "
                "second kept up for more than 4 s within 5 s are extended flashing; four to six are a warning. A "
                "transition is a change of 20 cd/m² whose darker state is below 160 cd/m², on a display whose white "
                "is " +
                white_text(b.display_white) + " cd/m², of an area that covers a quarter of a visual field of 10°, "
                "taken as " +
                std::to_string(check.field_width_px) + " × " + std::to_string(check.field_height_px) +
                " pixels.</p>\n<dl class=\"facts\">";
        const auto kind_fact = [&](const std::string& name, const TransitionCount& count) {
            fact(name + " transitions", std::to_string(count.transitions.size()));
            fact("Most " + name + " in 1 s",
                 "<span class=\"" + std::string(count.max_per_second > 6 ? "over" : "within") + "\">" +
                     std::to_string(count.max_per_second) + "</span>");
        };
        kind_fact("General", b.general);
        kind_fact("Red", b.red);
        out_ += "</dl>\n";
        out_ += transition_rate_chart(b, axis_, trace_.frames) + "\n";
        band_strips("general", b.general);
        band_strips("red", b.red);
        out_ += "</section>\n";
    }

    // The first window of each band of one kind, the worst band first, with the first
    // transitions in it.
    void band_strips(const std::string& kind, const TransitionCount& count) {
        // Transitions are copied into a FlashCount so that window_shots, which works on flashes,
        // can choose the shots for a band window as well.
        FlashCount as_flashes;  // each transition shown as the frame before it and its first frame
        for (const PhotoTransition& t : count.transitions) {
            as_flashes.flashes.push_back({t.start_frame, t.end_frame, t.start_time_ms, t.end_time_ms, t.area});
        }
        const std::string title = kind == "red" ? "Red" : "General";
        // Bands are visited from worst to mildest. Only the first window of each band is shown,
        // and only the picture budget limits these strips, not max_filmstrips.
        for (const auto& [band, name, what] :
             {std::tuple{&TransitionCount::failing_windows, "fail", "more than six transitions within one second"},
              std::tuple{&TransitionCount::extended_windows, "extended", "flashing kept up for more than 4 s in 5 s"},
              std::tuple{&TransitionCount::warning_windows, "warning", "four to six transitions within one second"}}) {
            const std::vector<TransitionWindow>& windows = count.*band;
            if (windows.empty()) {
                continue;
            }
            const TransitionWindow& window = windows.front();
            const std::string more =
                windows.size() > 1 ? " (the first of " + std::to_string(windows.size()) + " windows)" : "";
            // The id combines kind and band, e.g. "red-fail-window", so each band of each kind has
            // one anchor.
            out_ += "<div class=\"window band-window-" + std::string(name) + "\" id=\"" + kind + "-" + name +
                    "-window\"><h3>" + title + " transitions, " + format_time(window.start_time_ms - origin_) +
                    " to " + format_time(window.end_time_ms - origin_) + ": " +
                    std::to_string(window.transitions.size()) + " transitions, " + what + more + "</h3>\n";
            if (pictures_.bytes() >= limits_.picture_budget_bytes) {
                out_ += "<p class=\"muted\">No pictures: the report holds as many pictures as it may.</p></div>\n";
                continue;
            }
            out_ += "<p class=\"meta\">The first transitions of the window, each as the frame before it and its "
                    "first frame; <span class=\"outlined\">the changing area outlined</span>.</p>\n<div "
                    "class=\"strip\">\n";
            const FlashWindow shown{window.start_time_ms, window.end_time_ms, window.transitions, window.area};
            for (const WindowShot& shot : window_shots(shown, as_flashes, lookup_)) {
                filmstrip_frame(shot.shot, shot.area);
            }
            out_ += "</div></div>\n";
        }
    }

    void window_strips(const std::string& kind, const FlashCount& count) {
        const std::string title = kind == "red" ? "Red" : "General";
        // Every failing window gets its heading. Pictures stop after the first max_filmstrips
        // windows of this kind, or once the budget is reached.
        for (std::size_t w = 0; w < count.failing_windows.size(); ++w) {
            const FlashWindow& window = count.failing_windows[w];
            out_ += "<div class=\"window\" id=\"" + kind + "-window-" + std::to_string(w + 1) + "\"><h3>" + title +
                    " flashes, " + format_time(window.start_time_ms - origin_) + " to " +
                    format_time(window.end_time_ms - origin_) + ": " + std::to_string(window.flashes.size()) +
                    " flashes, more than three within one second</h3>\n";
            if (w >= limits_.max_filmstrips || pictures_.bytes() >= limits_.picture_budget_bytes) {
                out_ += "<p class=\"muted\">No pictures: the report holds as many pictures as it may.</p></div>\n";
                continue;
            }
            out_ += "<p class=\"meta\">The first flashes of the window, each as the frame before it and its first "
                    "frame; <span class=\"outlined\">the flashing area outlined</span>.</p>\n<div class=\"strip\">\n";
            for (const WindowShot& shot : window_shots(window, count, lookup_)) {
                filmstrip_frame(shot.shot, shot.area);
            }
            out_ += "</div></div>\n";
        }
    }

    void filmstrip_frame(const Shot& shot, const std::optional<Outline>& outline) {
        const TraceFrame& frame = trace_.frames[shot.place];
        const std::string index = std::to_string(frame.index);
        const std::string role = role_name(shot.role);
        const PictureStore::Entry& entry = pictures_.get(shot.place);
        out_ += "<figure class=\"shot shot-" + role + "\" data-frame=\"" + index + "\" title=\"" +
                html_text(marked_text(frame.name)) + "\">";
        if (entry.thumb) {
            out_ += "<button type=\"button\" class=\"pic\" data-frame=\"" + index +
                    "\" aria-label=\"Show frame " + index + " at full size\"><img src=\"" + entry.thumb->data_uri +
                    "\" width=\"" + std::to_string(entry.thumb->width) + "\" height=\"" +
                    std::to_string(entry.thumb->height) + "\" alt=\"frame " + index + "\">";
            // The outline is in source pixels, so it is turned into fractions of the source frame,
            // clamped to 0..1, and then lines up on the scaled thumbnail. For example, x 480 and
            // width 320 on a 1920-wide frame give left 25% and width 16.6667%.
            if (outline && entry.source_width > 0 && entry.source_height > 0) {
                const Outline& o = *outline;
                const auto frac = [](double v, double total) { return std::clamp(v / total, 0.0, 1.0); };
                const double w = entry.source_width;
                const double h = entry.source_height;
                const double x0 = frac(o.x, w), y0 = frac(o.y, h);
                const double x1 = frac(static_cast<double>(o.x) + o.width, w);
                const double y1 = frac(static_cast<double>(o.y) + o.height, h);
                out_ += "<span class=\"outline\" style=\"left:" + percent(x0) + ";top:" + percent(y0) +
                        ";width:" + percent(x1 - x0) + ";height:" + percent(y1 - y0) + "\"></span>";
            }
            out_ += "</button>";
        } else {
            // The placeholder takes the size a thumbnail would, so a missing picture does not
            // shift the strip's layout.
            out_ += "<div class=\"pic missing\"" + placeholder_size() + ">no picture</div>";
        }
        out_ += "<figcaption>";
        if (shot.role != ShotRole::inside) {
            out_ += "<span class=\"role\">" + role + "</span>";
        }
        out_ += "<b>frame " + index + "</b><span>" + relative_time(shot.place) + "</span><span>sim " +
                format_similarity(frame.similarity) + "</span></figcaption></figure>\n";
    }

    // A missing picture takes the place a thumbnail of the run's frame size would take.
    std::string placeholder_size() const {
        if (summary_.frame_width <= 0 || summary_.frame_height <= 0) {
            return {};
        }
        const double w = summary_.frame_width, h = summary_.frame_height;
        // The thumbnail box and the height shown on the page both cap the scale: 1920 × 1080 gives
        // 0.1667, hence 320 × 180, and 1080 × 1920 gives 280/1920, hence 157 × 280.
        const double scale = std::min({1.0, kThumbWidth / w, kThumbHeight / h, kThumbShownHeight / h});
        return " style=\"width:" + std::to_string(static_cast<int>(w * scale)) +
               "px;height:" + std::to_string(static_cast<int>(h * scale)) + "px\"";
    }

    void viewer() {
        // Empty markup; the page script fills in the picture, outline and caption from the
        // frame-views data.
        out_ += "<div class=\"viewer\" id=\"viewer\" hidden role=\"dialog\" aria-modal=\"true\" "
                "aria-label=\"Frame at full size\">\n<div class=\"viewer-box\"><div class=\"viewer-pic\"><img "
                "alt=\"\"><span class=\"outline\" hidden></span></div>\n<div class=\"viewer-bar\"><button "
                "type=\"button\" data-step=\"-1\" aria-label=\"Previous frame\">‹</button><span "
                "class=\"viewer-caption\"></span><button type=\"button\" data-step=\"1\" aria-label=\"Next "
                "frame\">›</button><button type=\"button\" class=\"viewer-close\">Close</button></div></div>\n"
                "</div>\n";
    }

    void data_scripts() {
        // As application/json, these scripts are data the browser does not run. script_json keeps
        // their text from ending the element early.
        out_ += "<script type=\"application/json\" id=\"timeline-data\">" +
                script_json(timeline_json(trace_, axis_, lookup_, points_)) + "</script>\n";
        // Read only here, after every filmstrip has asked for its pictures, so it holds a view for
        // each thumbnail that has one.
        out_ += "<script type=\"application/json\" id=\"frame-views\">" + script_json(pictures_.views()) +
                "</script>\n";
        out_ += "<script>\n";
        out_ += kPageScript;
        out_ += "</script>\n";
    }

    // Members are initialised in this order: axis_ needs origin_, and the initialiser of points_
    // needs trace_, axis_ and limits_, so none of them may be moved below its user.
    const RunSummary& summary_;
    const RunTrace& trace_;
    const ReportLimits& limits_;
    FrameLookup lookup_;
    int64_t origin_;
    TimelineAxis axis_;
    PictureStore pictures_;
    std::vector<TimelinePoint> points_ = fold_timeline(trace_, axis_, limits_.timeline_points);
    std::string out_;
};

}  // namespace

void write_report_html(const std::string& path, const RunSummary& summary, const RunTrace& trace,
                       const FrameProvider& frames, const ReportLimits& limits) {
    // Series are checked before anything is built, so a trace that fails throws before the file is
    // opened or truncated.
    check_series(trace);
    PageWriter page(summary, trace, frames, limits);
    write_output_file(path, page.write());
}

}  // namespace report
