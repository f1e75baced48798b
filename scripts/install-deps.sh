#!/usr/bin/env bash
# Installs the Debian packages glimmerscan needs to build and test. Safe to run again:
# packages already present are left as they are and nothing is downloaded for them.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libopencv-dev nlohmann-json3-dev libcxxopts-dev libcurl4-openssl-dev libgtest-dev
  python3
  # The job service: HTTP server library, the embedded job database, and the client library
  # of PostgreSQL, the database that several service processes share; the tests start a
  # real PostgreSQL server (setpriv from util-linux runs it as an unprivileged user).
  libcpp-httplib-dev libsqlite3-dev libpq-dev postgresql util-linux
  # The job service tells what an upload holds by libmagic's file type database.
  libmagic-dev
  # The benchmark reads wall time and peak memory from GNU time.
  time
  # Tests encode real lossy screen recordings with ffmpeg's libx264.
  ffmpeg
  # Sanitized builds and libFuzzer: clang with its runtime libraries, and the symbolizer
  # that turns sanitizer reports into file and line.
  clang libclang-rt-14-dev llvm
  # The run report and trace: CSV quoting, base64 of the embedded pictures.
  libcsv-dev libssl-dev
  # A video's frame times, read with FFmpeg's demuxer.
  libavformat-dev libavcodec-dev libavutil-dev
  # The browser tests of the report and of the job service's page: headless Chromium
  # driven through selenium.
  chromium chromium-driver python3-selenium
  # Remaking the screen-recording fixtures (tools/screen-recordings): a virtual screen, the
  # programs recorded, and montage for looking at the frames (ffmpeg, above, grabs and encodes).
  xvfb xterm xdotool procps tzdata fonts-dejavu-core imagemagick
  # The client's JUnit reports: xmllint checks them; Node.js runs the reader of JUnit reports
  # that the tests install from the npm registry (the machine's Node.js brings npm with it).
  libxml2-utils nodejs
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
# Only the packages named here and what they depend on: recommended packages could change
# what the programs do on one machine and not on another (GStreamer's plugins, which the
# GStreamer library OpenCV links recommends, would give OpenCV a second way to read videos).
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
