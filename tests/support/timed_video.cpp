/*
 * Builds small test videos through FFmpeg's libraries whose per-frame presentation times are
 * chosen by the caller, and reads them back with ffprobe and cv::VideoCapture. write_timed_video
 * checks the inputs and opens the encoder, then runs encode to get one packet per frame in frame
 * order. It then makes up decoding times with decoding_times and muxes the packets with those
 * times. Once the muxer has closed the file, two byte-level passes may rewrite it in place:
 * set_matroska_block_times puts the requested times back into Matroska blocks, and strip_pes_times
 * removes chosen MPEG-TS timestamps. vfr_twin, constant_rate_times and same_picture derive the
 * frames and times a test feeds in.
 */
#include "timed_video.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "test_support.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace testing_support {

namespace {

namespace fs = std::filesystem;

// The PID of the video stream of an MPEG-TS file.
constexpr int kTransportPid = 0x100;

// The zero-filled buffer keeps the result a terminated string even when av_strerror writes
// nothing.
std::string av_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// FFmpeg reports failure as a negative code; zero and positive results pass through, so callers
// can wrap any call that returns an int status.
void check(int code, const std::string& what) {
    if (code < 0) {
        throw std::runtime_error("timed video: " + what + ": " + av_text(code));
    }
}

struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct OutputFree {
    // pb is null until avio_open succeeds, so a context freed on an early throw closes no file.
    void operator()(AVFormatContext* f) const {
        if (f->pb != nullptr) {
            avio_closep(&f->pb);
        }
        avformat_free_context(f);
    }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Output = std::unique_ptr<AVFormatContext, OutputFree>;

AVRational rate_as_rational(double rate) { return av_d2q(rate, 1000000); }

// The encoder of a container's frames: lossless, and without B-frames, so that decoding
// order is presentation order and a picture never depends on how the encoder saw its
// neighbours.
CodecContext open_encoder(TimedContainer container, cv::Size size, double declared_rate, bool global_header) {
    // Matroska gets FFV1 and both MP4 and MPEG-TS get H.264; nothing else in this function depends
    // on the container.
    const bool ffv1 = container == TimedContainer::matroska;
    const char* name = ffv1 ? "ffv1" : "libx264rgb";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (codec == nullptr) {
        throw std::runtime_error(std::string("timed video: no encoder ") + name);
    }
    CodecContext enc(avcodec_alloc_context3(codec));
    enc->width = size.width;
    enc->height = size.height;
    // BGR24 goes to libx264rgb as it is; FFV1 codes RGB from BGR0 (AV_PIX_FMT_0RGB32 on a
    // little-endian machine) with a reversible transform.
    enc->pix_fmt = ffv1 ? AV_PIX_FMT_0RGB32 : AV_PIX_FMT_BGR24;
    // Only H.264's timing information in its own headers takes the rate; the frames' times
    // are the container's.
    enc->framerate = rate_as_rational(declared_rate > 0 ? declared_rate : 30.0);
    // One encoder tick per frame interval matches the pts i that encode gives frame i.
    enc->time_base = av_inv_q(enc->framerate);
    enc->max_b_frames = 0;
    enc->thread_count = 1;
    // The muxer's need for out-of-band headers must be known here, because the flag only takes
    // effect when avcodec_open2 runs.
    if (global_header) {
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* opts = nullptr;
    if (!ffv1) {
        av_dict_set(&opts, "preset", "ultrafast", 0);
        av_dict_set(&opts, "qp", "0", 0);  // lossless
        av_dict_set(&opts, "x264-params", "bframes=0", 0);
    }
    // The dictionary is freed whether or not opening succeeded, and any options the encoder left
    // unused are dropped with it.
    const int opened = avcodec_open2(enc.get(), codec, &opts);
    av_dict_free(&opts);
    check(opened, std::string("cannot open the encoder ") + name);
    return enc;
}

// Encodes the frames in order, frame i with the encoder's pts i, and returns the packets in
// decoding order, which is the frames' order.
std::vector<Packet> encode(AVCodecContext* enc, const std::vector<cv::Mat>& frames) {
    // The FFV1 path needs four bytes per pixel, so each BGR picture is widened to BGRA below, with
    // the alpha byte filling the unused channel.
    const bool bgr0 = enc->pix_fmt == AV_PIX_FMT_0RGB32;
    Frame frame(av_frame_alloc());
    frame->format = enc->pix_fmt;
    frame->width = enc->width;
    frame->height = enc->height;
    std::vector<Packet> packets;
    // EAGAIN means the encoder wants more input and EOF that it has been flushed; both end one
    // drain without error, and any other negative code throws.
    auto drain = [&] {
        for (;;) {
            Packet pkt(av_packet_alloc());
            const int r = avcodec_receive_packet(enc, pkt.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
                return;
            }
            check(r, "encoding");
            packets.push_back(std::move(pkt));
        }
    };
    for (std::size_t i = 0; i < frames.size(); ++i) {
        cv::Mat bgr;
        const cv::Mat& given = frames[i];
        // Every frame is checked against the encoder's size, which came from the first frame, so a
        // later frame of another size throws instead of being copied out of bounds.
        if (given.size() != cv::Size(enc->width, enc->height) || given.depth() != CV_8U ||
            (given.channels() != 1 && given.channels() != 3)) {
            throw std::runtime_error("timed video: frames must be 8-bit BGR or gray, all of one size");
        }
        if (given.channels() == 1) {
            cv::cvtColor(given, bgr, cv::COLOR_GRAY2BGR);
        } else {
            bgr = given;
        }
        cv::Mat picture = bgr;
        if (bgr0) {
            cv::cvtColor(bgr, picture, cv::COLOR_BGR2BGRA);
        }
        // The buffer is allocated once, on the first frame, and reused after that.
        if (frame->data[0] == nullptr) {
            check(av_frame_get_buffer(frame.get(), 0), "frame buffer");
        }
        // The encoder may still hold a reference to the previous picture; this gives the frame a
        // private buffer before it is overwritten.
        check(av_frame_make_writable(frame.get()), "frame buffer");
        const std::size_t row_bytes = static_cast<std::size_t>(picture.cols) * picture.elemSize();
        // Rows are copied one at a time because the frame's linesize can include padding that the
        // Mat's rows lack.
        for (int y = 0; y < picture.rows; ++y) {
            uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
            std::copy_n(picture.ptr<uint8_t>(y), row_bytes, row);
        }
        frame->pts = static_cast<int64_t>(i);
        check(avcodec_send_frame(enc, frame.get()), "encoding");
        drain();
    }
    // Sending null flushes the encoder, so packets it held back come out in the last drain.
    check(avcodec_send_frame(enc, nullptr), "flushing the encoder");
    drain();
    // Losslessness and the timing scheme both rely on exactly one packet per frame, in
    // presentation order; either mismatch throws rather than writing a file whose frames and times
    // do not line up.
    if (packets.size() != frames.size()) {
        throw std::runtime_error("timed video: the encoder gave " + std::to_string(packets.size()) + " packets for " +
                                 std::to_string(frames.size()) + " frames");
    }
    for (std::size_t i = 0; i < packets.size(); ++i) {
        if (packets[i]->pts != static_cast<int64_t>(i)) {
            throw std::runtime_error("timed video: the encoder reordered the frames");
        }
    }
    return packets;
}

// The stream's ticks of a time in ms.
int64_t ticks_of(double ms, AVRational time_base) {
    // For example, 33.3333 ms in 1/90000 becomes 33.3333 / 1000 * 90000 = 3000 ticks; llround
    // rounds halves away from zero.
    return static_cast<int64_t>(std::llround(ms / 1000.0 * time_base.den / time_base.num));
}

// Decoding times for presentation times that may repeat or go backwards: the latest
// strictly increasing sequence that never comes after a presentation time.
std::vector<int64_t> decoding_times(const std::vector<int64_t>& pts) {
    std::vector<int64_t> dts(pts.size());
    // The scan runs from the back: the last frame keeps its pts, and each earlier one takes the
    // smaller of its pts and one tick before its successor. For example, pts [0, 3000, 3000, 1500]
    // gives [0, 1498, 1499, 1500]. Strictly increasing pts are returned unchanged.
    for (std::size_t k = pts.size(); k-- > 0;) {
        dts[k] = k + 1 == pts.size() ? pts[k] : std::min(pts[k], dts[k + 1] - 1);
    }
    // For example, pts [0, 0] would need dts [-1, 0].
    if (!dts.empty() && dts.front() < 0) {
        throw std::runtime_error("timed video: no room below the first times for increasing decoding times");
    }
    return dts;
}

// Takes the presentation (and decoding) time out of the PES header of each video frame of
// `untimed` in an MPEG-TS file: its PTS/DTS flags cleared, its bytes turned into the
// header's stuffing (0xFF), so that nothing else moves.
void strip_pes_times(const fs::path& path, int pid, const std::vector<std::size_t>& untimed) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    constexpr std::size_t kPacket = 188;
    // An MPEG-TS file is a sequence of 188-byte packets, so a length that is not a multiple of 188
    // is rejected before any byte is touched.
    if (bytes.size() % kPacket != 0) {
        throw std::runtime_error("timed video: the MPEG-TS file is not made of 188-byte packets");
    }
    std::size_t pes = 0, stripped = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kPacket) {
        auto* p = reinterpret_cast<uint8_t*>(&bytes[at]);
        // Only packets that start with the 0x47 sync byte, have payload_unit_start set and belong
        // to the video PID begin a PES packet, that is, one frame each in file order.
        const bool unit_start = (p[1] & 0x40) != 0;
        const int packet_pid = ((p[1] & 0x1f) << 8) | p[2];
        if (p[0] != 0x47 || !unit_start || packet_pid != pid) {
            continue;
        }
        const int adaptation = (p[3] >> 4) & 3;
        std::size_t payload = 4;
        // Adaptation field control 2 or 3 means an adaptation field comes before the payload; its
        // length byte and that many bytes are skipped.
        if (adaptation == 2 || adaptation == 3) {
            payload += 1 + p[4];
        }
        // The counter advances for every frame, timed or not, so `untimed` indexes frames in their
        // written order.
        const std::size_t frame = pes++;
        if (std::find(untimed.begin(), untimed.end(), frame) == untimed.end()) {
            continue;
        }
        uint8_t* h = p + payload;
        if (payload + 9 > kPacket || h[0] != 0 || h[1] != 0 || h[2] != 1) {
            throw std::runtime_error("timed video: no PES header where frame " + std::to_string(frame) + " starts");
        }
        // The top two bits of the PES flags byte are the PTS/DTS flags: 11 means PTS and DTS (10
        // bytes) and 10 means PTS only (5 bytes). The other six bits must be clear so that the
        // times start right after the header-length byte at h + 9.
        const int flags = h[7];
        const std::size_t time_bytes = (flags & 0xC0) == 0xC0 ? 10 : (flags & 0xC0) == 0x80 ? 5 : 0;
        if (time_bytes == 0 || (flags & 0x3F) != 0 || payload + 9 + time_bytes > kPacket) {
            throw std::runtime_error("timed video: unexpected PES header of frame " + std::to_string(frame));
        }
        // The header-length byte at h[8] is left alone, so the former time bytes count as stuffing
        // and the packet keeps its size.
        h[7] = static_cast<uint8_t>(flags & 0x3F);
        std::fill_n(h + 9, time_bytes, uint8_t{0xFF});
        ++stripped;
    }
    // A repeated index or one past the last frame leaves the count short, so the call throws
    // instead of writing.
    if (stripped != untimed.size()) {
        throw std::runtime_error("timed video: found " + std::to_string(stripped) + " of the " +
                                 std::to_string(untimed.size()) + " frames to leave without a time");
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("timed video: cannot write " + path.string());
    }
}

// Sets the timestamp of each block of a Matroska file (the frames in order) to `times`,
// in its time base of milliseconds. FFmpeg's muxer writes a block's decoding time, which
// must not decrease; a block's timestamp is its frame's presentation time to a reader,
// so a time repeated or going backwards is written over the block's after muxing: the
// 16-bit offset from its cluster's time, in place, nothing else moving.
void set_matroska_block_times(const fs::path& path, const std::vector<int64_t>& times) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
    const std::size_t size = bytes.size();
    auto fail = [](const std::string& why) { throw std::runtime_error("timed video: Matroska file: " + why); };
    // A variable-length integer at `at`: its value (with the length marker when `id`) and length.
    auto vint = [&](std::size_t at, bool id) -> std::pair<uint64_t, std::size_t> {
        // A zero first byte would mean a length marker past eight bytes, which EBML does not
        // allow.
        if (at >= size || d[at] == 0) {
            fail("bad element");
        }
        std::size_t length = 1;
        // The number of leading zero bits before the first set bit, plus one, gives the length;
        // for example 0x82 has length 1 and, as a size, value 2.
        while ((d[at] & (0x80 >> (length - 1))) == 0) {
            ++length;
        }
        if (at + length > size) {
            fail("truncated element");
        }
        // IDs keep their marker bit so they compare equal to constants such as 0xA3; sizes have it
        // masked off.
        uint64_t value = id ? d[at] : d[at] & ((0x80u >> (length - 1)) - 1);
        for (std::size_t k = 1; k < length; ++k) {
            value = (value << 8) | d[at + k];
        }
        return {value, length};
    };
    constexpr uint64_t kSegment = 0x18538067, kCluster = 0x1F43B675, kBlockGroup = 0xA0, kClusterTime = 0xE7,
                       kSimpleBlock = 0xA3, kBlock = 0xA1;
    std::vector<std::size_t> block_times;  // where each block's 16-bit offset is
    std::vector<int64_t> cluster_of_block;
    int64_t cluster_time = 0;
    std::function<void(std::size_t, std::size_t)> walk = [&](std::size_t at, std::size_t end) {
        while (at < end) {
            const auto [id, id_length] = vint(at, true);
            const auto [length, size_length] = vint(at + id_length, false);
            const std::size_t body = at + id_length + size_length;
            // A size with all its value bits set (127 in one byte) means unknown; the element then
            // runs to its parent's end.
            const bool unknown = length == (uint64_t{1} << (7 * size_length)) - 1;
            const std::size_t stop = unknown ? end : body + static_cast<std::size_t>(length);
            if (stop > end) {
                fail("element past its parent");
            }
            // The walk descends only into Segment, Cluster and BlockGroup; every other element is
            // skipped whole by its size.
            if (id == kSegment || id == kCluster || id == kBlockGroup) {
                walk(body, stop);
            } else if (id == kClusterTime) {
                // The cluster time is a big-endian unsigned integer, and every block found after
                // it is relative to it until the next ClusterTime.
                cluster_time = 0;
                for (std::size_t k = body; k < stop; ++k) {
                    cluster_time = (cluster_time << 8) | d[k];
                }
            } else if (id == kSimpleBlock || id == kBlock) {
                // A block body starts with its track number as a size-style vint, and the signed
                // 16-bit relative time follows right after it.
                const std::size_t track_length = vint(body, false).second;
                block_times.push_back(body + track_length);
                cluster_of_block.push_back(cluster_time);
            }
            at = stop;
        }
    };
    walk(0, size);
    // Block k is matched to frame k, which relies on the single video stream having written one
    // block per frame, in order.
    if (block_times.size() != times.size()) {
        fail("found " + std::to_string(block_times.size()) + " blocks for " + std::to_string(times.size()) + " frames");
    }
    for (std::size_t k = 0; k < times.size(); ++k) {
        // For example, a cluster at 1000 ms and a frame time of 990 ms give -10, which is written
        // big-endian as 0xFF 0xF6.
        const int64_t offset = times[k] - cluster_of_block[k];
        if (offset < std::numeric_limits<int16_t>::min() || offset > std::numeric_limits<int16_t>::max()) {
            fail("frame " + std::to_string(k) + " lies too far from its cluster's time");
        }
        const auto as16 = static_cast<uint16_t>(static_cast<int16_t>(offset));
        bytes[block_times[k]] = static_cast<char>(as16 >> 8);
        bytes[block_times[k] + 1] = static_cast<char>(as16 & 0xFF);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("timed video: cannot write " + path.string());
    }
}

}  // namespace

// The extension is compared exactly, case included, so ".MP4" throws just as an unknown extension
// does.
TimedContainer timed_container_of(const fs::path& path) {
    const std::string ext = path.extension().string();
    if (ext == ".mp4") {
        return TimedContainer::mp4;
    }
    if (ext == ".mkv") {
        return TimedContainer::matroska;
    }
    if (ext == ".ts") {
        return TimedContainer::mpegts;
    }
    throw std::runtime_error("timed video: no container for the extension \"" + ext + "\" of " + path.string());
}

void write_timed_video(const fs::path& path, const std::vector<cv::Mat>& frames, const std::vector<double>& times_ms,
                       const TimedVideoOptions& options) {
    if (frames.empty() || frames.size() != times_ms.size()) {
        throw std::runtime_error("timed video: give one time for each of at least one frame");
    }
    const TimedContainer container = timed_container_of(path);
    if (!options.untimed_frames.empty() && container != TimedContainer::mpegts) {
        throw std::runtime_error("timed video: only MPEG-TS can leave a frame without a time");
    }
    // This sets FFmpeg's log level for the whole process, not only for this call.
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* raw = nullptr;
    check(avformat_alloc_output_context2(&raw, nullptr, nullptr, path.c_str()), "no muxer for " + path.string());
    Output out(raw);
    // The encoder must be opened after the muxer is chosen, because the muxer decides whether
    // codec headers go out of band.
    const bool global_header = (out->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    const CodecContext enc = open_encoder(container, frames.front().size(), options.declared_rate, global_header);
    const std::vector<Packet> packets = encode(enc.get(), frames);

    AVStream* st = avformat_new_stream(out.get(), nullptr);
    if (st == nullptr) {
        throw std::runtime_error("timed video: cannot add a stream");
    }
    // The encoder has already been opened and flushed here, so its extradata, which carries the
    // global headers, is complete when it is copied into the stream.
    check(avcodec_parameters_from_context(st->codecpar, enc.get()), "stream parameters");
    st->codecpar->video_delay = 0;

    // The finest time base each container keeps; MP4's sample durations are 32 bits.
    const double span_ms = *std::max_element(times_ms.begin(), times_ms.end()) - times_ms.front();
    if (container == TimedContainer::matroska) {
        st->time_base = {1, 1000};
    } else if (container == TimedContainer::mp4 && span_ms > 40'000'000.0) {
        st->time_base = {1, 1000};
    } else {
        st->time_base = {1, 90000};
    }
    if (container == TimedContainer::mpegts) {
        st->id = kTransportPid;  // the PID of the stream's packets
    }
    if (options.declared_rate > 0) {
        st->avg_frame_rate = rate_as_rational(options.declared_rate);
        st->r_frame_rate = st->avg_frame_rate;
    }
    // The file has to be open before avformat_write_header, which writes into it.
    check(avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE), "cannot open " + path.string());
    check(avformat_write_header(out.get(), nullptr), "header");

    const AVRational tb = st->time_base;  // as the muxer settled it
    std::vector<int64_t> pts;
    for (const double t : times_ms) {
        pts.push_back(ticks_of(t, tb));
    }
    const std::vector<int64_t> dts = decoding_times(pts);
    const bool matroska = container == TimedContainer::matroska;
    for (std::size_t k = 0; k < packets.size(); ++k) {
        // The encoded packets are const and may be reused, so each one is cloned before its fields
        // are set.
        Packet pkt(av_packet_clone(packets[k].get()));
        pkt->stream_index = st->index;
        // Matroska's muxer stores a frame's decoding time as its block's time: the times
        // asked for are written over them once the file is made.
        pkt->pts = matroska ? dts[k] : pts[k];
        pkt->dts = dts[k];
        const bool last = k + 1 == packets.size();
        // Durations go through ticks_of, so 1000 / 30 ms becomes 3000 ticks at 1/90000.
        if (last) {
            // An MP4's edit list ends where its last sample does: a last frame of no
            // duration would lie outside it, and FFmpeg's decoders would drop it.
            const double rate = options.declared_rate > 0 ? options.declared_rate : 30.0;
            pkt->duration = ticks_of(options.last_duration_ms > 0 ? options.last_duration_ms : 1000.0 / rate, tb);
        } else {
            // Durations are spans between decoding times: dts [0, 1498, 1499, 1500] gives 1498, 1
            // and 1.
            pkt->duration = container == TimedContainer::matroska ? 0 : dts[k + 1] - dts[k];
        }
        // Packets are written directly, not interleaved, because there is one stream and its
        // packets are already in decoding order.
        check(av_write_frame(out.get(), pkt.get()), "writing frame " + std::to_string(k));
    }
    check(av_write_trailer(out.get()), "trailer");
    // Resetting runs OutputFree, which closes the file, so the byte-level passes below read it
    // complete.
    out.reset();
    // pts and dts differ only when the times repeat or go backwards, so an increasing sequence
    // needs no patching.
    if (matroska && pts != dts) {
        set_matroska_block_times(path, pts);
    }
    if (!options.untimed_frames.empty()) {
        strip_pes_times(path, kTransportPid, options.untimed_frames);
    }
}

std::vector<double> constant_rate_times(std::size_t count, double rate) {
    std::vector<double> times;
    // For example, count 3 at rate 25 gives 0, 40 and 80 ms.
    for (std::size_t i = 0; i < count; ++i) {
        times.push_back(static_cast<double>(i) * 1000.0 / rate);
    }
    return times;
}

void write_constant_rate_video(const fs::path& path, const std::vector<cv::Mat>& frames, double rate) {
    TimedVideoOptions options;
    options.declared_rate = rate;
    // The last frame lasts one interval, as every other frame does.
    options.last_duration_ms = 1000.0 / rate;
    write_timed_video(path, frames, constant_rate_times(frames.size(), rate), options);
}

bool same_picture(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) {
        return false;
    }
    // Two empty Mats of the same size and type count as the same, without calling absdiff on them.
    if (a.empty()) {
        return true;
    }
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    // countNonZero accepts a single channel only; reshape(1) views every channel byte as its own
    // element.
    return cv::countNonZero(diff.reshape(1)) == 0;
}

TimedFrames vfr_twin(const std::vector<cv::Mat>& frames, double rate, double jitter_ms, uint32_t seed) {
    std::mt19937 random(seed);  // its sequence is fixed by the standard
    TimedFrames twin;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const bool last = i + 1 == frames.size();
        // Frame 0 is always kept, since i > 0 fails, and the last frame is always kept, since
        // `last` is true.
        if (i > 0 && !last && same_picture(frames[i], frames[i - 1])) {
            continue;
        }
        // A draw happens only for kept frames, so the jitter each frame gets depends on which
        // earlier frames were dropped.
        const double unit = static_cast<double>(random()) / 4294967296.0;  // [0, 1)
        twin.frames.push_back(frames[i]);
        // The jitter term lies in [0, 2 * jitter_ms); for example i = 3, rate 30, jitter 5 and
        // unit 0.25 give 100 + 5 - 2.5 = 102.5 ms. When 2 * jitter_ms exceeds the interval,
        // consecutive times can go backwards.
        twin.times_ms.push_back(static_cast<double>(i) * 1000.0 / rate + jitter_ms + (2 * unit - 1) * jitter_ms);
        twin.kept.push_back(i);
    }
    return twin;
}

std::vector<ProbedFrame> probe_frames(const fs::path& video) {
    const fs::path ffprobe = program_on_path("ffprobe");
    if (ffprobe.empty()) {
        throw std::runtime_error("ffprobe is not installed (it comes with ffmpeg)");
    }
    // csv=p=0 prints one line per frame with only the values, and no section name or header.
    const CommandResult r = run_command({ffprobe.string(), "-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "frame=pts_time,pkt_dts_time", "-of", "csv=p=0", video.string()});
    if (r.exit_code != 0) {
        throw std::runtime_error("ffprobe failed on " + video.string() + ": " + r.err);
    }
    auto ms = [](const std::string& field) -> std::optional<double> {
        if (field.empty() || field == "N/A") {
            return std::nullopt;
        }
        // std::stod throws on a field that is neither empty, "N/A" nor a number.
        return std::stod(field) * 1000.0;
    };
    std::vector<ProbedFrame> probed;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) {
            continue;
        }
        // pts_time,pkt_dts_time (ffprobe writes the fields in the order of its frame record).
        const std::size_t comma = line.find(',');
        const std::string first = line.substr(0, comma);
        // A line without a comma gives an empty second field, and so no decoding time.
        const std::string second = comma == std::string::npos ? "" : line.substr(comma + 1);
        probed.push_back({ms(first), ms(second)});
    }
    return probed;
}

std::vector<cv::Mat> decode_frames(const fs::path& video) {
    cv::VideoCapture capture(video.string(), cv::CAP_FFMPEG);
    if (!capture.isOpened()) {
        throw std::runtime_error("cv::VideoCapture cannot open " + video.string());
    }
    std::vector<cv::Mat> frames;
    cv::Mat frame;
    // Reading stops at the first failed or empty read; each frame is cloned because read may reuse
    // the same buffer for the next one.
    while (capture.read(frame) && !frame.empty()) {
        frames.push_back(frame.clone());
    }
    return frames;
}

}  // namespace testing_support
