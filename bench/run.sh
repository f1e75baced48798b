#!/usr/bin/env bash
# Benchmark of glimmerscan on synthetic phone recordings (not part of the test suite).
#
#   bench/run.sh [seconds] [repeats] [parts]
#
# (defaults: 10 seconds of recording per size, 1 repeat, parts "all"; "main" runs the
# first table alone, "vfr" the variable-frame-rate runs alone, "moving" the runs with and
# without --moving-flash alone)
#
# Builds the release programs into build-bench/, synthesises 1080x2400 and 720x1280
# portrait recordings at 60 fps (a video and the same frames as a PNG directory), then
# measures in one run: the floors of decoding alone and of the work a design with one
# template match per pair could not avoid (bench-floor), glimmerscan --type video and
# --type dir with default options, the plain design (every frame written first, then the
# ring pass, then the later stages doing all their work), and the share of frame pairs
# that still take the template match (bench-match-share). Then variable-frame-rate
# recordings against constant-rate ones of the same pictures (bench-make-vfr-recording).
# Prints two tables; wall times and peak memory come from /usr/bin/time.
#
# The speed of a shared machine drifts by 10 % and more within a minute, so every run is
# bracketed by two floor measurements and compared with their mean; with repeats, the
# table shows the median of each figure over the repeats (peak memory: the highest).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-10}"
repeats="${2:-1}"
parts="${3:-all}"
build=build-bench
work="$(mktemp -d "${TMPDIR:-/tmp}/glimmerscan-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGLIMMERSCAN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target glimmerscan bench-make-phone-recording bench-floor \
  bench-plain-design bench-match-share bench-photosensitivity-cost bench-make-vfr-recording \
  bench-moving-cost >/dev/null

bin="$build/app/glimmerscan"
gen="$build/bench/bench-make-phone-recording"
floor="$build/bench/bench-floor"
plain="$build/bench/bench-plain-design"
share="$build/bench/bench-match-share"
check_cost="$build/bench/bench-photosensitivity-cost"

# Runs a command under /usr/bin/time; prints "<wall s> <peak KiB> <CPU s (user + system)>".
measure() {
  local log="$work/time.log"
  /usr/bin/time -f "%e %M %U %S" -o "$log" "$@" >/dev/null
  awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$log"
}

# Value of "key value" lines.
field() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"

# Measures the floors: sets frames, next_video and next_dir (CPU ms per frame of decoding,
# gray conversion and one match per pair), next_video_read and next_dir_read (CPU ms per
# frame of decoding alone: cv::VideoCapture::read, cv::imread as gray).
measure_floor() {
  "$floor" "$video" "$dir" "$work/floor_scratch" >"$work/floor.txt"
  frames="$(field frames "$work/floor.txt")"
  next_video="$(field video_floor_cpu_ms "$work/floor.txt")"
  next_dir="$(field dir_floor_cpu_ms "$work/floor.txt")"
  next_video_read="$(field video_decode_ms "$work/floor.txt")"
  next_dir_read="$(field png_gray_decode_ms "$work/floor.txt")"
}

# Median of the numbers on stdin.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Temporary disk of a video run: the most its own TMPDIR held, sampled ten times a second.
peak_tmp_kib() {
  local tmp="$work/tmp_watch"
  rm -rf "$tmp" && mkdir "$tmp"
  local base most now pid
  base="$(du -sk "$tmp" | cut -f1)"
  most="$base"
  TMPDIR="$tmp" "$@" >/dev/null &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    now="$(du -sk "$tmp" 2>/dev/null | cut -f1)"
    ((now > most)) && most="$now"
    sleep 0.1
  done
  wait "$pid"
  echo "$((most - base))"
}

# The analyses of the mp4v recordings and their PNG directories against the floors.
main_bench() {
  echo "recordings: ${seconds} s at 60 fps; median of ${repeats} repeat(s)"
  echo
  printf '%-10s %-6s %7s %8s %8s %9s %8s %8s %9s %9s %9s\n' size input frames wall_s fps floor_fps x_floor cpu_x \
    peak_MiB x_decode x_read1

  for size in 1080x2400 720x1280; do
    w="${size%x*}"
    h="${size#*x}"
    video="$work/rec_$size.mp4"
    dir="$work/png_$size"
    samples="$work/samples_$size"  # label wall cpu peak floor_ms read_ms (means of the floors around the run)
    : >"$samples"
    "$gen" "$w" "$h" "$seconds" "$video" "$dir"
    measure_floor
    floor_video="$next_video"
    floor_dir="$next_dir"
    read_video="$next_video_read"
    read_dir="$next_dir_read"
    for ((r = 0; r < repeats; ++r)); do
      for label in video dir plain; do
        case "$label" in
          video) cmd=("$bin" --type video --input "$video" --output "$work/out.json") ;;
          dir) cmd=("$bin" --type dir --input "$dir" --output "$work/out.json") ;;
          plain) cmd=("$plain" "$video") ;;
        esac
        read -r wall peak cpu < <(measure "${cmd[@]}")
        measure_floor
        if [[ "$label" == dir ]]; then
          floor_ms="$(awk -v a="$floor_dir" -v b="$next_dir" 'BEGIN { print (a + b) / 2 }')"
          read_ms="$(awk -v a="$read_dir" -v b="$next_dir_read" 'BEGIN { print (a + b) / 2 }')"
        else
          floor_ms="$(awk -v a="$floor_video" -v b="$next_video" 'BEGIN { print (a + b) / 2 }')"
          read_ms="$(awk -v a="$read_video" -v b="$next_video_read" 'BEGIN { print (a + b) / 2 }')"
        fi
        echo "$label $wall $cpu $peak $floor_ms $read_ms" >>"$samples"
        floor_video="$next_video"
        floor_dir="$next_dir"
        read_video="$next_video_read"
        read_dir="$next_dir_read"
      done
    done

    for label in video dir plain; do
      # Per run: fps, two-core floor fps, x_floor and cpu_x (CPU time of the run over the
      # floor's CPU time: 1 = no work beyond the floor), x_decode (wall time over decoding
      # alone spread over two cores) and x_read1 (wall time over decoding alone on one core);
      # then the median of each.
      awk -v l="$label" -v n="$frames" '$1 == l {
        f = 2000 / $5
        print $2, n / $2, f, (f * $2) / n, $3 / (n * $5 / 1000), $4 / 1024, $2 / (n * $6 / 2000), $2 / (n * $6 / 1000) }' \
        "$samples" >"$work/rows"
      col() { awk -v c="$1" '{ print $c }' "$work/rows" | median; }
      peak_mib="$(awk '{ print $6 }' "$work/rows" | sort -g | tail -1)"
      printf '%-10s %-6s %7d %8.2f %8.2f %9.2f %8.2f %8.2f %9.0f %9.2f %9.2f\n' "$size" "$label" "$frames" \
        "$(col 1)" "$(col 2)" "$(col 3)" "$(col 4)" "$(col 5)" "$peak_mib" "$(col 7)" "$(col 8)"
    done
    "$share" "$video" >"$work/share.txt"
    printf '%-10s pairs that took the template match: %s of %s (%.2f %%); exact path %.2f ms per pair, moments %.2f ms per frame\n' \
      "$size" "$(field matched "$work/share.txt")" "$(field pairs "$work/share.txt")" \
      "$(field match_share_percent "$work/share.txt")" "$(field exact_ms_per_pair "$work/share.txt")" \
      "$(field moments_ms_per_frame "$work/share.txt")"
    # The fast design against the plain one, run after run.
    speedup="$(paste <(awk '$1 == "video" { print $2 }' "$samples") <(awk '$1 == "plain" { print $2 }' "$samples") |
      awk '{ print $2 / $1 }' | median)"
    printf '%-10s plain / video wall time: %.2f\n' "$size" "$speedup"
    # The photosensitivity check's own work per frame, beside the frame's decoding.
    "$check_cost" "$video" >"$work/check_cost.txt"
    printf '%-10s photosensitivity check: %.2f ms of CPU per frame (cells %.2f, following %.3f), decoding %.2f ms, ratio %.3f\n' \
      "$size" "$(field check_ms "$work/check_cost.txt")" "$(field light_ms "$work/check_cost.txt")" \
      "$(field follow_ms "$work/check_cost.txt")" "$(field decode_ms "$work/check_cost.txt")" \
      "$(field check_per_decode "$work/check_cost.txt")"
    rm -rf "$dir" "$video"
  done

  # Peak memory must not grow with the recording's length.
  long="$work/long.mp4"
  "$gen" 1080 2400 "$((seconds * 2))" "$long"
  read -r wall peak cpu < <(measure "$bin" --type video --input "$long" --output "$work/out.json")
  echo
  echo "1080x2400 video of $((seconds * 2)) s: wall ${wall} s, CPU ${cpu} s, peak $((peak / 1024)) MiB"
  read -r wall peak cpu < <(measure "$bin" --type video --input "$long" --output "$work/out.json" \
    --photosensitivity "$work/check.json")
  echo "1080x2400 video of $((seconds * 2)) s, --photosensitivity: wall ${wall} s, CPU ${cpu} s, peak $((peak / 1024)) MiB"
  # A follow-hand step: the detector of its scene looks at every frame again.
  echo '{"operation_type": "follow_hand_swipe"}' >"$work/follow_hand.json"
  for slots in 8 0; do
    read -r wall peak cpu < <(measure "$bin" --type video --input "$long" --output "$work/out.json" \
      --config "$work/follow_hand.json" --io-ring-slots "$slots")
    echo "1080x2400 video of $((seconds * 2)) s, follow-hand step, --io-ring-slots $slots: wall ${wall} s," \
      "CPU ${cpu} s, peak $((peak / 1024)) MiB"
  done

  echo "temporary disk at most, same video: default $(peak_tmp_kib "$bin" --type video --input "$long" \
    --output "$work/out.json") KiB, --io-ring-slots 0 (frames written first) $(peak_tmp_kib "$bin" --type video \
    --input "$long" --output "$work/out.json" --io-ring-slots 0) KiB"
  echo
  echo "Each run is compared with the mean of the floors measured just before and after it;"
  echo "the table gives the median over the repeats (peak memory: the highest)."
  echo "x_floor = wall time / two-core floor time (floor: CPU time per frame of video decoding,"
  echo "the in-memory gray conversion and one cv::matchTemplate per pair for video; PNG decoding"
  echo "and matching for dir; divided by 2). 'plain' = every frame written first, then the ring"
  echo "pass, then the later stages doing all their work; compare its wall time with the video row."
  echo "cpu_x = CPU time of the run / CPU time of the floor work for the same frames."
  echo "x_decode = wall time / (decoding alone, cv::VideoCapture::read or cv::imread gray, over two cores);"
  echo "x_read1 = wall time / (the same decoding on one core): at most 1 means the run keeps pace with one decoder."
  echo "Other load on the machine inflates wall times (x_floor) more than cpu_x."
}

# Variable-frame-rate recordings against constant-rate ones of the same pictures (lossless
# H.264, so that both decode alike), each set run in turns:
#   a. the VFR twin of the 1080x2400 recording (its exact duplicate frames dropped, their
#      times kept) against the recording: no slower, the same peak memory, and the same
#      result document, trace and photosensitivity document byte for byte;
#   b. ten minutes at 720x1280 on a 60 Hz grid, still for 4.5 min (one frame), the 60 s of
#      changing screen, still for 4.5 min (one more frame when the recorder stops), against
#      the 60 s alone at a constant rate: at most 1.5 x its time, and at most its peak
#      memory plus the records every slot keeps. The VFR twin of the 60 s (the same frames
#      without the stills) shows what the 32,400 slots of the stills cost alone.
#      (720x1280: the 3,600 frames of 1080x2400 take over a minute to write.)
vfr_bench() {
  local gen_vfr="$build/bench/bench-make-vfr-recording"
  local long_s=60 still_s=270
  echo
  echo "variable-frame-rate recordings (lossless H.264 in MP4); each set run in turns, median of ${repeats} repeat(s)"
  "$gen_vfr" 1080 2400 "$seconds" "$work/a_constant.mp4" "$work/a_variable.mp4" >"$work/a.txt"
  "$gen_vfr" 720 1280 "$long_s" "$work/b_constant.mp4" "$work/b_variable.mp4" "$still_s" "$still_s" \
    "$work/b_twin.mp4" >"$work/b.txt"

  # The documents of the twin: result, trace and photosensitivity document (untimed).
  local same=yes kind
  for kind in constant variable; do
    "$bin" --type video --input "$work/a_$kind.mp4" --output "$work/a_$kind.json" --trace "$work/a_$kind.trace" \
      --photosensitivity "$work/a_$kind.ps.json" >/dev/null
  done
  for kind in json trace ps.json; do
    cmp -s "$work/a_constant.$kind" "$work/a_variable.$kind" || same="no ($kind differs)"
  done

  printf '%-30s %7s %7s %8s %8s %9s\n' recording frames slots wall_s cpu_s peak_MiB
  local run kinds label wall peak cpu
  for run in a b; do
    kinds="constant variable"
    [[ "$run" == b ]] && kinds="constant twin variable"
    local samples="$work/vfr_samples_$run"
    : >"$samples"
    for ((r = 0; r < repeats; ++r)); do
      for kind in $kinds; do
        read -r wall peak cpu < <(measure "$bin" --type video --input "$work/${run}_$kind.mp4" \
          --output "$work/${run}_$kind.out.json")
        echo "$kind $wall $cpu $peak" >>"$samples"
      done
      if [[ "$run" == a ]] && ! cmp -s "$work/a_constant.out.json" "$work/a_variable.out.json"; then
        same="no (the result of a timed run differs)"
      fi
    done
    for kind in $kinds; do
      local frames slots
      frames="$(field frames "$work/$run.txt")"
      slots="$frames"
      case "$run $kind" in
        "a "*) label="a 1080x2400 $kind ${seconds} s" ;;
        "b constant") label="b 720x1280 constant ${long_s} s" ;;
        "b twin") label="b 720x1280 variable ${long_s} s" ;;
        "b variable") label="b 720x1280 variable $(((long_s + 2 * still_s) / 60)) min" ;;
      esac
      if [[ "$kind" == variable ]]; then
        frames="$(field variable_frames "$work/$run.txt")"
        slots="$(field slots "$work/$run.txt")"
      elif [[ "$kind" == twin ]]; then
        frames="$(field twin_frames "$work/$run.txt")"
      fi
      printf '%-30s %7d %7d %8.2f %8.2f %9.0f\n' "$label" "$frames" "$slots" \
        "$(awk -v k="$kind" '$1 == k { print $2 }' "$samples" | median)" \
        "$(awk -v k="$kind" '$1 == k { print $3 }' "$samples" | median)" \
        "$(awk -v k="$kind" '$1 == k { print $4 / 1024 }' "$samples" | sort -g | tail -1)"
    done
    # Run after run: variable wall time / constant wall time; peak memory: the highest of each.
    local ratio peak_c peak_v
    ratio="$(paste <(awk '$1 == "constant" { print $2 }' "$samples") <(awk '$1 == "variable" { print $2 }' "$samples") |
      awk '{ print $2 / $1 }' | median)"
    peak_c="$(awk '$1 == "constant" { print $4 }' "$samples" | sort -g | tail -1)"
    peak_v="$(awk '$1 == "variable" { print $4 }' "$samples" | sort -g | tail -1)"
    if [[ "$run" == a ]]; then
      printf 'a  variable / constant wall time %.2f (target at most 1); peak %+.1f MiB (target 0)\n' \
        "$ratio" "$(awk -v a="$peak_v" -v b="$peak_c" 'BEGIN { print (a - b) / 1024 }')"
      echo "a  result, trace and photosensitivity documents byte-identical: $same"
    else
      local slots bytes twin_frames peak_t
      slots="$(field slots "$work/b.txt")"
      bytes="$(field slot_record_bytes "$work/b.txt")"
      twin_frames="$(field frames "$work/b.txt")"
      peak_t="$(awk '$1 == "twin" { print $4 }' "$samples" | sort -g | tail -1)"
      printf 'b  variable / constant wall time %.2f (target at most 1.5); peak %+.1f MiB (allowance: %d slots x %d B = %.1f MiB)\n' \
        "$ratio" "$(awk -v a="$peak_v" -v b="$peak_c" 'BEGIN { print (a - b) / 1024 }')" "$slots" "$bytes" \
        "$(awk -v s="$slots" -v b="$bytes" 'BEGIN { print s * b / 1048576 }')"
      printf 'b  the stills alone (variable 10 min against variable 60 s): %+.1f MiB, %.0f B per added slot\n' \
        "$(awk -v a="$peak_v" -v b="$peak_t" 'BEGIN { print (a - b) / 1024 }')" \
        "$(awk -v a="$peak_v" -v b="$peak_t" -v s="$slots" -v f="$twin_frames" 'BEGIN { print (a - b) * 1024 / (s - f) }')"
    fi
  done
  echo "peak_MiB: the highest over the repeats. The allowance is what every slot keeps: its frame record and"
  echo "label, summary, size and pure ratios, its frame in the grid and in the replay's copy."
}

# The 1080x2400 recording with and without --moving-flash, run in turns: wall time, CPU
# time and peak memory side by side (target: at most 1.5 x the wall time without), the
# same document apart from the moving flashes, and the content motion's own CPU time per
# frame beside the frame's decoding (bench-moving-cost).
moving_bench() {
  local video="$work/moving_1080x2400.mp4"
  local samples="$work/moving_samples"
  "$gen" 1080 2400 "$seconds" "$video"
  : >"$samples"
  echo
  echo "--moving-flash on a 1080x2400 recording of ${seconds} s at 60 fps; runs in turns, median of ${repeats} repeat(s)"
  local r kind wall peak cpu
  for ((r = 0; r < repeats; ++r)); do
    for kind in without with; do
      local extra=()
      [[ "$kind" == with ]] && extra=(--moving-flash)
      read -r wall peak cpu < <(measure "$bin" --type video --input "$video" --output "$work/moving_$kind.json" \
        "${extra[@]}")
      echo "$kind $wall $cpu $peak" >>"$samples"
    done
  done
  printf '%-22s %8s %8s %9s\n' run wall_s cpu_s peak_MiB
  for kind in without with; do
    printf '%-22s %8.2f %8.2f %9.0f\n' "$kind --moving-flash" \
      "$(awk -v k="$kind" '$1 == k { print $2 }' "$samples" | median)" \
      "$(awk -v k="$kind" '$1 == k { print $3 }' "$samples" | median)" \
      "$(awk -v k="$kind" '$1 == k { print $4 / 1024 }' "$samples" | sort -g | tail -1)"
  done
  printf 'with / without: wall time %.2f (target at most 1.5), CPU time %.2f (medians of the run-by-run ratios)\n' \
    "$(paste <(awk '$1 == "without" { print $2 }' "$samples") <(awk '$1 == "with" { print $2 }' "$samples") |
      awk '{ print $2 / $1 }' | median)" \
    "$(paste <(awk '$1 == "without" { print $3 }' "$samples") <(awk '$1 == "with" { print $3 }' "$samples") |
      awk '{ print $2 / $1 }' | median)"
  python3 - "$work/moving_without.json" "$work/moving_with.json" <<'PY'
import json, sys
off, on = (json.load(open(p)) for p in sys.argv[1:3])
moving = [f for f in on["findings"] if f["flash_type"] == "moving_content_flash"]
on["findings"] = [f for f in on["findings"] if f["flash_type"] != "moving_content_flash"]
print(f"moving flashes found: {len(moving)}; the other findings unchanged: {'yes' if on == off else 'NO'}")
PY
  "$build/bench/bench-moving-cost" "$video" >"$work/moving_cost.txt"
  printf 'content motion: %.2f ms of CPU per frame (reduction %.2f, motion and cells %.2f), decoding %.2f ms\n' \
    "$(field frame_ms "$work/moving_cost.txt")" "$(field reduce_ms "$work/moving_cost.txt")" \
    "$(field motion_ms "$work/moving_cost.txt")" "$(field decode_ms "$work/moving_cost.txt")"
  rm -f "$video"
}

case "$parts" in
  all) main_bench && vfr_bench && moving_bench ;;
  main) main_bench ;;
  vfr) vfr_bench ;;
  moving) moving_bench ;;
  *) echo "parts: all, main, vfr or moving" >&2 && exit 2 ;;
esac
