#!/usr/bin/env bash
# Benchmark of glimmerscan on synthetic phone recordings (not part of the test suite).
#
#   bench/run.sh [seconds] [repeats]   (defaults: 3 seconds of recording per size, 1 repeat)
#
# Builds the release programs into build-bench/, synthesises 1080x2400 and 720x1280
# portrait recordings at 60 fps (a video and the same frames as a PNG directory), then
# measures in one run: the floor of unavoidable work per frame (bench-floor), glimmerscan
# --type video and --type dir with default options, and the plain design (every frame
# written first, then the ring pass, then the later stages doing all their work).
# Prints one table; wall times and peak memory come from /usr/bin/time. With repeats, the
# floor and every run are measured that many times, interleaved, and the best of each is
# kept: on a machine shared with other guests the best run is the least disturbed one.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-3}"
repeats="${2:-1}"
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
echo "recordings: ${seconds} s at 60 fps; best of ${repeats}"
echo
printf '%-10s %-6s %7s %8s %8s %9s %8s %8s %9s\n' size input frames wall_s fps floor_fps x_floor cpu_x peak_MiB

# Keeps the best (lowest) value seen for a key: best <file> <key> <value>.
best() {
  local file="$1" key="$2" value="$3" old
  old="$(field "$key" "$file" 2>/dev/null || true)"
  if [[ -z "$old" ]] || awk -v a="$value" -v b="$old" 'BEGIN { exit !(a < b) }'; then
    grep -v "^$key " "$file" 2>/dev/null >"$file.tmp" || true
    echo "$key $value" >>"$file.tmp"
    mv "$file.tmp" "$file"
  fi
}

for size in 1080x2400 720x1280; do
  w="${size%x*}"
  h="${size#*x}"
  video="$work/rec_$size.mp4"
  dir="$work/png_$size"
  results="$work/results_$size"
  : >"$results"
  "$gen" "$w" "$h" "$seconds" "$video" "$dir"
  for ((r = 0; r < repeats; ++r)); do
    "$floor" "$video" "$dir" "$work/floor_scratch" >"$work/floor.txt"
    frames="$(field frames "$work/floor.txt")"
    # The floor in CPU ms per frame; its two-core frame rate follows from the best one.
    best "$results" video_floor_ms "$(field video_floor_cpu_ms "$work/floor.txt")"
    best "$results" dir_floor_ms "$(field dir_floor_cpu_ms "$work/floor.txt")"
    for label in video dir plain; do
      case "$label" in
        video) cmd=("$bin" --type video --input "$video" --output "$work/out.json") ;;
        dir) cmd=("$bin" --type dir --input "$dir" --output "$work/out.json") ;;
        plain) cmd=("$plain" "$video") ;;
      esac
      read -r wall peak cpu < <(measure "${cmd[@]}")
      best "$results" "${label}_wall" "$wall"
      best "$results" "${label}_cpu" "$cpu"
      best "$results" "${label}_neg_peak" "$((-peak))"  # the highest peak of all repeats
    done
  done

  for label in video dir plain; do
    floor_key=video_floor_ms
    [[ "$label" == dir ]] && floor_key=dir_floor_ms
    # cpu_x: CPU time of the run over the floor's CPU time (1 = no work beyond the floor).
    awk -v s="$size" -v l="$label" -v n="$frames" -v t="$(field "${label}_wall" "$results")" \
        -v ms="$(field "$floor_key" "$results")" -v p="$((0 - $(field "${label}_neg_peak" "$results")))" \
        -v c="$(field "${label}_cpu" "$results")" 'BEGIN {
      f = 2000 / ms
      fps = n / t
      printf "%-10s %-6s %7d %8.2f %8.2f %9.2f %8.2f %8.2f %9.0f\n", s, l, n, t, fps, f, f / fps, c / (n * ms / 1000), p / 1024 }'
  done
  rm -rf "$dir" "$video"
done

# Peak memory must not grow with the recording's length.
long="$work/long.mp4"
"$gen" 1080 2400 "$((seconds * 2))" "$long"
read -r wall peak cpu < <(measure "$bin" --type video --input "$long" --output "$work/out.json")
echo
echo "1080x2400 video of $((seconds * 2)) s: wall ${wall} s, peak $((peak / 1024)) MiB"
echo
echo "Best of ${repeats}: the lowest wall time, CPU time and floor of the repeats, the highest peak."
echo "x_floor = wall time / two-core floor time (floor: CPU time per frame of video decoding,"
echo "PNG encoding and one cv::matchTemplate per pair for video; PNG decoding and matching for"
echo "dir; divided by 2). 'plain' = every frame written first, then the ring pass, then the"
echo "later stages doing all their work; compare its wall time with the video row."
echo "cpu_x = CPU time of the run / CPU time of the floor work for the same frames."
echo "Other load on the machine inflates wall times (x_floor) but hardly cpu_x."
