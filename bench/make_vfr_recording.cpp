// Writes the benchmark's phone screen (phone_screen.hpp) twice, from the same pictures:
// as a constant-rate video (every frame, 60 per second) and as the variable-rate video a
// phone's screen recorder would have written of it (a frame only when the screen changes,
// each at its own time). Both are lossless H.264 (libx264 at qp 0) in MP4, so that they
// decode to the same pictures and the analyses of both can be compared byte for byte.
//
// Usage: bench-make-vfr-recording <width> <height> <seconds> <constant.mp4> <variable.mp4>
//                                 [still-before-s still-after-s]
//
// The variable-rate video holds the first frame, every frame that differs from the one
// before it, and the last frame (a recorder writes one when it stops, so that the
// recording ends when it was stopped), each at the time the constant-rate video shows it.
// With still-before-s and still-after-s, the screen stands still that long before and after
// the changing part: the first frame is held that much longer, and the last frame comes
// that much later. The constant-rate video holds the changing part alone, and
// variable-without-stills.mp4, when given, is its variable-rate twin: the same frames as
// variable.mp4 but for the stills, so that the two differ in their slots alone.
//
// Prints "key value" lines: frames (of the constant-rate video), variable_frames, slots
// (of variable.mp4), slot_record_bytes (what an analysis keeps per slot), twin_frames.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "flash/frame_record.hpp"
#include "metrics/flash_math.hpp"
#include "metrics/frame_summary.hpp"
#include "phone_screen.hpp"

namespace {

[[noreturn]] void die(const std::string& what) {
    std::cerr << "bench-make-vfr-recording: " << what << "\n";
    std::exit(2);
}

void check(int status, const char* what) {
    if (status < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(status, text, sizeof text);
        die(std::string(what) + ": " + text);
    }
}

// One lossless H.264 stream in an MP4 file, timed in slots of 1 / 60 s.
class LosslessWriter {
public:
    LosslessWriter(const std::string& file, int width, int height) : file_(file) {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (codec == nullptr) {
            die("FFmpeg has no libx264 encoder");
        }
        check(avformat_alloc_output_context2(&format_, nullptr, nullptr, file.c_str()), "output context");
        encoder_ = avcodec_alloc_context3(codec);
        encoder_->width = width;
        encoder_->height = height;
        encoder_->pix_fmt = AV_PIX_FMT_YUV420P;
        encoder_->time_base = AVRational{1, static_cast<int>(bench::kScreenFps)};
        encoder_->framerate = AVRational{static_cast<int>(bench::kScreenFps), 1};
        if ((format_->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
            encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        // qp 0 is lossless; ultrafast keeps the writing of 1080 x 2400 frames quick and, like
        // a phone's hardware encoder, uses no B-frames.
        av_opt_set(encoder_->priv_data, "preset", "ultrafast", 0);
        av_opt_set(encoder_->priv_data, "qp", "0", 0);
        check(avcodec_open2(encoder_, codec, nullptr), "open libx264");
        stream_ = avformat_new_stream(format_, nullptr);
        stream_->time_base = encoder_->time_base;
        check(avcodec_parameters_from_context(stream_->codecpar, encoder_), "stream parameters");
        check(avio_open(&format_->pb, file.c_str(), AVIO_FLAG_WRITE), "open output");
        check(avformat_write_header(format_, nullptr), "write header");
        frame_ = av_frame_alloc();
        frame_->format = AV_PIX_FMT_YUV420P;
        frame_->width = width;
        frame_->height = height;
        check(av_frame_get_buffer(frame_, 0), "frame buffer");
        packet_ = av_packet_alloc();
    }

    LosslessWriter(const LosslessWriter&) = delete;
    LosslessWriter& operator=(const LosslessWriter&) = delete;

    ~LosslessWriter() {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&encoder_);
        if (format_ != nullptr) {
            avio_closep(&format_->pb);
            avformat_free_context(format_);
        }
    }

    // Writes the picture `i420` (cv::COLOR_BGR2YUV_I420) shown for `duration` slots from slot
    // `slot` on. The durations make the container's average rate that of the slots for the
    // constant-rate video (without the last one's, MP4 states 600 frames in 599 intervals).
    void write(const cv::Mat& i420, int64_t slot, int64_t duration) {
        check(av_frame_make_writable(frame_), "frame writable");
        const int w = encoder_->width;
        const int h = encoder_->height;
        const uint8_t* src = i420.data;
        for (int plane = 0; plane < 3; ++plane) {
            const int pw = plane == 0 ? w : w / 2;
            const int ph = plane == 0 ? h : h / 2;
            for (int y = 0; y < ph; ++y) {
                std::memcpy(frame_->data[plane] + static_cast<std::ptrdiff_t>(y) * frame_->linesize[plane], src, pw);
                src += pw;
            }
        }
        frame_->pts = slot;
        durations_[slot] = duration;
        check(avcodec_send_frame(encoder_, frame_), "encode");
        drain();
    }

    void finish() {
        check(avcodec_send_frame(encoder_, nullptr), "flush encoder");
        drain();
        check(av_write_trailer(format_), "write trailer");
    }

private:
    void drain() {
        for (;;) {
            const int status = avcodec_receive_packet(encoder_, packet_);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) {
                return;
            }
            check(status, "receive packet");
            const auto duration = durations_.find(packet_->pts);
            if (duration != durations_.end()) {
                packet_->duration = duration->second;
                durations_.erase(duration);
            }
            av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            check(av_interleaved_write_frame(format_, packet_), "write packet");
        }
    }

    std::string file_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::map<int64_t, int64_t> durations_;  // of the frames sent and not yet received, by slot
};

// What an analysis keeps per slot whether or not the slot repeats the one before: its frame
// record and label ("video:frame=N", past the string's inline capacity), its summary, size
// and pure ratios (PassMeasurements), and its frame in the grid and in the replay's copy.
constexpr std::size_t kSlotRecordBytes = sizeof(flash::FrameRecord) + 32 + sizeof(flash::FrameSummary) +
                                         sizeof(cv::Size) + sizeof(std::optional<flash::HalvesPureRatio>) +
                                         2 * sizeof(int32_t);

bool same_picture(const cv::Mat& a, const cv::Mat& b) {
    return a.size == b.size && a.type() == b.type() && a.isContinuous() && b.isContinuous() &&
           std::memcmp(a.data, b.data, a.total() * a.elemSize()) == 0;
}

// The variable-rate video of `frames` frames of the screen, still for `before` slots before
// them and `after` slots after them.
class VariableRecording {
public:
    VariableRecording(const std::string& file, int width, int height, int64_t frames, int64_t before, int64_t after)
        : out_(file, width, height), frames_(frames), before_(before), after_(after) {}

    // Frame `i` of the screen, as `i420`; `changed`: it differs from frame i - 1.
    void add(const cv::Mat& i420, int64_t i, bool changed) {
        const bool last = i + 1 == frames_;
        if (i == 0) {
            show(i420, 0);
        } else if (changed || (last && after_ == 0)) {
            show(i420, before_ + i);
        }
        if (last && after_ > 0) {
            show(i420, before_ + i + after_);
        }
    }

    void finish() {
        show(cv::Mat(), slots());
        out_.finish();
    }

    int64_t slots() const { return before_ + frames_ + after_; }
    int64_t written() const { return written_; }

private:
    // A frame is written when the next one is known, which ends its duration.
    void show(const cv::Mat& i420, int64_t slot) {
        if (!pending_.empty()) {
            out_.write(pending_, pending_slot_, slot - pending_slot_);
            ++written_;
        }
        i420.copyTo(pending_);
        pending_slot_ = slot;
    }

    LosslessWriter out_;
    int64_t frames_;
    int64_t before_;
    int64_t after_;
    cv::Mat pending_;
    int64_t pending_slot_ = 0;
    int64_t written_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 8 && argc != 9) {
        std::cerr << "usage: bench-make-vfr-recording <width> <height> <seconds> <constant.mp4> <variable.mp4>"
                     " [still-before-s still-after-s [variable-without-stills.mp4]]\n";
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    const int64_t frames = static_cast<int64_t>(std::atof(argv[3]) * bench::kScreenFps);
    const int64_t before = argc >= 8 ? static_cast<int64_t>(std::atof(argv[6]) * bench::kScreenFps) : 0;
    const int64_t after = argc >= 8 ? static_cast<int64_t>(std::atof(argv[7]) * bench::kScreenFps) : 0;
    if (width < 64 || height < 64 || width % 2 != 0 || height % 2 != 0 || frames < 2 || before < 0 || after < 0) {
        std::cerr << "bad size or length (width and height even)\n";
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR);
    LosslessWriter constant(argv[4], width, height);
    VariableRecording variable(argv[5], width, height, frames, before, after);
    std::optional<VariableRecording> twin;
    if (argc == 9) {
        twin.emplace(argv[8], width, height, frames, 0, 0);
    }
    bench::PhoneScreen screen(width, height);
    cv::Mat previous;
    cv::Mat i420;
    for (int64_t i = 0; i < frames; ++i) {
        const cv::Mat picture = screen.next();
        cv::cvtColor(picture, i420, cv::COLOR_BGR2YUV_I420);
        constant.write(i420, i, 1);
        const bool changed = i == 0 || !same_picture(picture, previous);
        variable.add(i420, i, changed);
        if (twin) {
            twin->add(i420, i, changed);
        }
        previous = picture;
    }
    constant.finish();
    variable.finish();
    if (twin) {
        twin->finish();
    }
    std::cout << "frames " << frames << "\nvariable_frames " << variable.written() << "\nslots " << variable.slots()
              << "\nslot_record_bytes " << kSlotRecordBytes << "\n";
    if (twin) {
        std::cout << "twin_frames " << twin->written() << "\n";
    }
    return 0;
}
