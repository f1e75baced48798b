#!/usr/bin/env bash
# Jobs per minute of glimmerscan-web spread over processes that share one PostgreSQL
# database: one API node and 1..M worker nodes (one analysis at a time each) on this
# machine, fed with the bundled sample recording by the real client.
#   bench/web_jobs_per_minute.sh [BUILD_DIR] [JOBS] [MAX_WORKERS]
# BUILD_DIR holds the built programs (default build); JOBS per run (default 20); runs with
# 1 to MAX_WORKERS worker nodes (default 2). A temporary PostgreSQL server is started on
# a free loopback port and removed afterwards. Not part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
jobs=${2:-20}
max_workers=${3:-2}
pg_bin=${GLIMMERSCAN_PG_BINDIR:-/usr/lib/postgresql/15/bin}
web=$root/$build/web/glimmerscan-web
client=$root/$build/client/glimmerscan-client
for program in "$web" "$client" "$root/$build/app/glimmerscan"; do
  [ -x "$program" ] || { echo "missing $program: build first (cmake --build $build)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/glimmerscan-bench-XXXXXX)
pids=()
# shellcheck source=bench/bench_servers.sh
source "$root/bench/bench_servers.sh"
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT


start_postgres_server

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "input: examples/sample.mp4 per job; $jobs jobs per run, submitted at once by as many clients"
for workers in $(seq 1 "$max_workers"); do
  node_pids=()
  api_port=$(free_port)
  "$web" --role api --database "$url" --listen "127.0.0.1:$api_port" --data-dir "$work/api-$workers" \
    --config examples/sample_step.json > "$work/api-$workers.log" 2>&1 &
  node_pids+=($!)
  for w in $(seq 1 "$workers"); do
    "$web" --role worker --database "$url" --workers 1 --data-dir "$work/worker-$workers-$w" \
      --analyzer "$root/$build/app/glimmerscan" > "$work/worker-$workers-$w.log" 2>&1 &
    node_pids+=($!)
  done
  pids+=("${node_pids[@]}")
  until grep -q "listening on" "$work/api-$workers.log"; do sleep 0.1; done
  for w in $(seq 1 "$workers"); do
    until grep -q "worker ready" "$work/worker-$workers-$w.log"; do
      kill -0 "${node_pids[$w]}" 2>/dev/null || { cat "$work/worker-$workers-$w.log" >&2; exit 1; }
      sleep 0.1
    done
  done
  sleep 1
  start=$(date +%s.%N)
  client_pids=()
  for j in $(seq 1 "$jobs"); do
    "$client" --url "http://127.0.0.1:$api_port" --mode video --quiet --poll 0.2 --timeout 3600 \
      -o "$work/final-$workers-$j.json" examples/sample.mp4 > /dev/null 2>&1 &
    client_pids+=($!)
  done
  failed=0
  for pid in "${client_pids[@]}"; do wait "$pid" || failed=$((failed + 1)); done
  end=$(date +%s.%N)
  python3 - "$start" "$end" "$jobs" "$workers" "$failed" <<'EOF'
import sys
start, end, jobs, workers, failed = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
seconds = end - start
print(f"{workers} worker node(s): {jobs} jobs in {seconds:.1f} s = {jobs * 60 / seconds:.1f} jobs/min"
      + (f", {failed} FAILED" if failed else ""))
EOF
  for pid in "${node_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
done
