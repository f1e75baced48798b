#!/usr/bin/env bash
# Installs what is needed, builds glimmerscan and analyses the bundled sample recording.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)" --target glimmerscan
./build/app/glimmerscan --type video --input examples/sample.mp4 \
  --config examples/sample_step.json --output build/sample-result.json
cat build/sample-result.json
