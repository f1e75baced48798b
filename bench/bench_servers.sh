# Sourced by the job service's benchmarks: the servers they start on 127.0.0.1.

# A port of 127.0.0.1 that is free now.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# Starts a PostgreSQL server of the benchmark's own in
# "$work/pg" on a free port of 127.0.0.1, from the binaries in "$pg_bin", its process added
# to "pids" for the caller's cleanup. Sets pg_port and url, and exports PGPASSWORD: the
# password reaches the service through the environment, never on a command line.
start_postgres_server() {
  # PostgreSQL refuses to run as root: as root, the server runs as nobody.
  local as_server=()
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody:nogroup "$work"
    as_server=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  fi
  local password=bench-$RANDOM$RANDOM
  printf '%s\n' "$password" > "$work/pwfile"
  [ "$(id -u)" -ne 0 ] || chown nobody "$work/pwfile"
  "${as_server[@]}" "$pg_bin/initdb" -D "$work/pg" -E UTF8 --locale=C -U glimmerscan --auth=scram-sha-256 \
    --pwfile="$work/pwfile" -N > "$work/initdb.log"
  pg_port=$(free_port)
  "${as_server[@]}" "$pg_bin/postgres" -D "$work/pg" -p "$pg_port" -c listen_addresses=127.0.0.1 \
    -c unix_socket_directories= > "$work/pg.log" 2>&1 &
  pids+=($!)
  until "$pg_bin/pg_isready" -q -h 127.0.0.1 -p "$pg_port"; do sleep 0.1; done
  export PGPASSWORD=$password
  url=postgresql://glimmerscan@127.0.0.1:$pg_port/postgres
}
