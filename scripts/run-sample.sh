#!/usr/bin/env bash
# Installs what is needed, builds glimmerscan and analyses the bundled sample recording:
# prints the result document and writes the visual report and the per-frame trace.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)" --target glimmerscan
./build/app/glimmerscan --type video --input examples/sample.mp4 \
  --config examples/sample_step.json --output build/sample-result.json \
  --report build/sample-report.html --trace build/sample-trace.csv
cat build/sample-result.json
echo "Report: $PWD/build/sample-report.html (open it in a browser)"
echo "Trace:  $PWD/build/sample-trace.csv"
