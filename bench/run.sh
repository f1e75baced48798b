#!/usr/bin/env bash
# Benchmark of glimmerscan on synthetic phone recordings (not part of the test suite).
#
#   bench/run.sh [seconds]        (default: 3 seconds of recording per size)
#
# Builds the release programs into build-bench/, synthesises 1080x2400 and 720x1280
# portrait recordings at 60 fps (a video and the same frames as a PNG directory), then
# measures in one run: the floor of unavoidable work per frame (bench-floor), glimmerscan
# --type video and --type dir with default options, and the plain design (every frame
# written first, then the ring pass, then the later stages doing all their work).
# Prints one table; wall times and peak memory come from /usr/bin/time.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-3}"
build=build-bench
work="$(mktemp -d "${TMPDIR:-/tmp}/glimmerscan-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGLIMMERSCAN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target glimmerscan bench-make-phone-recording bench-floor \
  bench-plain-design >/dev/null

bin="$build/app/glimmerscan"
gen="$build/bench/bench-make-phone-recording"
floor="$build/bench/bench-floor"
plain="$build/bench/bench-plain-design"

# Runs a command under /usr/bin/time; prints "<wall s> <peak KiB> <CPU s (user + system)>".
measure() {
  local log="$work/time.log"
  /usr/bin/time -f "%e %M %U %S" -o "$log" "$@" >/dev/null
  awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$log"
}

# Value of "key value" lines.
field() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
echo "recordings: ${seconds} s at 60 fps"
echo
printf '%-10s %-6s %7s %8s %8s %9s %8s %8s %9s\n' size input frames wall_s fps floor_fps x_floor cpu_x peak_MiB

for size in 1080x2400 720x1280; do
  w="${size%x*}"
  h="${size#*x}"
  video="$work/rec_$size.mp4"
  dir="$work/png_$size"
  "$gen" "$w" "$h" "$seconds" "$video" "$dir"
  "$floor" "$video" "$dir" "$work/floor_scratch" >"$work/floor.txt"
  frames="$(field frames "$work/floor.txt")"
  video_floor_fps="$(field video_floor_2core_fps "$work/floor.txt")"
  dir_floor_fps="$(field dir_floor_2core_fps "$work/floor.txt")"

  row() {  # label, floor fps, command...
    local label="$1" floor_fps="$2"
    shift 2
    read -r wall peak cpu < <(measure "$@")
    # cpu_x: CPU time of the run over the floor's CPU time (1 = no work beyond the floor).
    awk -v s="$size" -v l="$label" -v n="$frames" -v t="$wall" -v f="$floor_fps" -v p="$peak" -v c="$cpu" 'BEGIN {
      fps = n / t
      printf "%-10s %-6s %7d %8.2f %8.2f %9.2f %8.2f %8.2f %9.0f\n", s, l, n, t, fps, f, f / fps, c / (2 * n / f), p / 1024 }'
  }
  row video "$video_floor_fps" "$bin" --type video --input "$video" --output "$work/out.json"
  row dir "$dir_floor_fps" "$bin" --type dir --input "$dir" --output "$work/out.json"
  row plain "$video_floor_fps" "$plain" "$video"
  rm -rf "$dir" "$video"
done

# Peak memory must not grow with the recording's length.
long="$work/long.mp4"
"$gen" 1080 2400 "$((seconds * 2))" "$long"
read -r wall peak cpu < <(measure "$bin" --type video --input "$long" --output "$work/out.json")
echo
echo "1080x2400 video of $((seconds * 2)) s: wall ${wall} s, peak $((peak / 1024)) MiB"
echo
echo "x_floor = wall time / two-core floor time (floor: CPU time per frame of video decoding,"
echo "PNG encoding and one cv::matchTemplate per pair for video; PNG decoding and matching for"
echo "dir; divided by 2). 'plain' = every frame written first, then the ring pass, then the"
echo "later stages doing all their work; compare its wall time with the video row."
echo "cpu_x = CPU time of the run / CPU time of the floor work for the same frames."
echo "Other load on the machine inflates wall times (x_floor) but hardly cpu_x."
