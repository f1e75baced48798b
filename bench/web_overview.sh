#!/usr/bin/env bash
# Time of the job service's overview (GET /api/overview) on a store of many jobs, on the
# SQLite store and on PostgreSQL: each is filled with JOBS ended jobs spread over 60 days
# (40 step names, labels build (50 values) and device (12), a third with findings of one or
# two types, some photosensitivity fails, a tenth failed), by SQL, after glimmerscan-web has
# made its schema; then glimmerscan-web answers a few overviews, each asked 3 times.
#   bench/web_overview.sh [BUILD_DIR] [JOBS]
# BUILD_DIR holds the built programs (default build); JOBS default 100000. A temporary
# PostgreSQL server is started on a free loopback port and removed afterwards. Not part of
# the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
jobs=${2:-100000}
pg_bin=${GLIMMERSCAN_PG_BINDIR:-/usr/lib/postgresql/15/bin}
web=$root/$build/web/glimmerscan-web
[ -x "$web" ] || { echo "missing $web: build first (cmake --build $build)" >&2; exit 1; }
command -v sqlite3 > /dev/null || { echo "needs the sqlite3 program" >&2; exit 1; }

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
trap 'echo "web_overview.sh: failed at line $LINENO" >&2' ERR

now_ms=$(($(date +%s) * 1000))
span_ms=$((60 * 86400000))

# Starts glimmerscan-web with the arguments; sets `service` (its pid) and `port`.
start_service() {
  port=$(free_port)
  "$web" --listen "127.0.0.1:$port" --workers 1 --keep-days 0 --analyzer "$root/$build/app/glimmerscan" "$@" > "$work/service.log" 2>&1 &
  service=$!
  pids+=("$service")
  until grep -q "listening on" "$work/service.log"; do
    kill -0 "$service" 2>/dev/null || { cat "$work/service.log" >&2; exit 1; }
    sleep 0.1
  done
}
stop_service() { kill "$service"; wait "$service" 2>/dev/null || true; }

# The overviews timed, as query strings.
queries=(
  "range=all&group=step_name"
  "range=30d&group=step_name"
  "range=7d&group=label:build"
  "range=all&group=label:build&split=label:device"
  "range=30d&group=step_name&split=label:device"
)
time_overviews() {
  local store=$1
  for q in "${queries[@]}"; do
    local times=()
    for _ in 1 2 3; do
      times+=("$(curl -s -o "$work/answer.json" -w '%{time_total}' "http://127.0.0.1:$port/api/overview?$q")")
    done
    local groups
    groups=$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["groups"]))' "$work/answer.json")
    printf '%-10s %-48s %4s groups  %s s  %s s  %s s\n' "$store" "$q" "$groups" "${times[@]}"
  done
}

# One statement that fills `jobs` and the tables beside it, from a series of numbers i;
# `series` is the dialect's source of 1..JOBS.
fill_sql() {
  local series=$1 id=$2
  cat <<SQL
INSERT INTO jobs (id, status, name, input_kind, uploads, created_ms, started_ms, finished_ms, attempts,
                  findings, step_name, photosensitivity, photosensitivity_verdict)
SELECT $id, CASE WHEN i % 10 = 0 THEN 'failed' ELSE 'done' END, 'recording-' || i, 'video', '["rec.mp4"]',
       $now_ms - i * ($span_ms / $jobs), $now_ms - i * ($span_ms / $jobs) + 1000,
       $now_ms - i * ($span_ms / $jobs) + 3000, 1,
       CASE WHEN i % 10 = 0 THEN NULL WHEN i % 3 = 0 THEN i % 5 + 1 ELSE 0 END,
       'step ' || (i % 40), i % 2 = 0, CASE WHEN i % 2 = 0 AND i % 10 <> 0 THEN
       CASE WHEN i % 14 = 0 THEN 'fail' ELSE 'pass' END END
FROM $series;
INSERT INTO job_labels (job_id, key, value) SELECT $id, 'build', 'b' || (i * 50 / $jobs) FROM $series;
INSERT INTO job_labels (job_id, key, value) SELECT $id, 'device', 'd' || (i % 12) FROM $series;
INSERT INTO job_findings (job_id, flash_type, count)
  SELECT $id, CASE i % 4 WHEN 0 THEN 'stable_white_trans' WHEN 1 THEN 'motional_swipe_pure'
                        WHEN 2 THEN 'stable_video' ELSE 'stable_content' END, i % 5 + 1
  FROM $series WHERE i % 10 <> 0 AND i % 3 = 0;
INSERT INTO job_findings (job_id, flash_type, count)
  SELECT $id, 'full_frame_flash', 1 FROM $series WHERE i % 10 <> 0 AND i % 3 = 0 AND i % 2 = 0;
SQL
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "$jobs jobs over 60 days; each overview asked 3 times (time of the whole HTTP answer)"

# SQLite: the service makes the schema, stops, the jobs go in, it starts again.
start_service --data-dir "$work/sqlite"
stop_service
{
  echo "BEGIN;"
  fill_sql "(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $jobs) SELECT i FROM n)" \
    "printf('%032x', i)"
  echo "COMMIT; ANALYZE;"
} | sqlite3 "$work/sqlite/jobs.sqlite"
start_service --data-dir "$work/sqlite"
time_overviews sqlite
stop_service

start_postgres_server
start_service --database "$url" --data-dir "$work/pg-node"
{
  echo "BEGIN;"
  fill_sql "(SELECT generate_series(1, $jobs) AS i) AS n" "lpad(to_hex(i), 32, '0')"
  echo "COMMIT; ANALYZE;"
} | psql -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pg_port" -U glimmerscan postgres
time_overviews postgresql
stop_service
