#!/usr/bin/env python3
"""One PostgreSQL server for a whole ctest run, so that a test needing only a database of
its own does not pay for a cluster of its own.

  pg_fixture.py start STATE   makes a cluster in a temporary directory, starts it on a free
                              loopback port and writes the port and the directory to the
                              file STATE, one per line
  pg_fixture.py stop STATE    stops the server STATE names and removes its directory and STATE

The server is set up as tests/web/pg_server.hpp sets up a test's own one: user, password and
password check, loopback only, no Unix socket, run as nobody when started as root (the server
refuses to run as root)."""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

USER = "glimmerscan"
PASSWORD = "pw-Zq81-secret"
BIN = os.environ.get("GLIMMERSCAN_PG_BINDIR", "/usr/lib/postgresql/15/bin")


def as_server_user(argv):
    if os.geteuid() == 0:
        return ["/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"] + argv
    return argv


def give_to_server_user(path):
    if os.geteuid() == 0:
        os.chown(path, 65534, 65534)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(argv):
    result = subprocess.run(argv, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(" ".join(argv[-6:]) + " failed: " + result.stdout + result.stderr)


def start(state):
    stop(state)
    # Below /tmp: the server's user may not reach into the build directory.
    directory = tempfile.mkdtemp(prefix="glimmerscan-pg-shared-")
    give_to_server_user(directory)
    try:
        serve(state, directory)
    except Exception:
        shutil.rmtree(directory, ignore_errors=True)
        raise


def serve(state, directory):
    with tempfile.NamedTemporaryFile("w", dir=directory, delete=False) as pwfile:
        pwfile.write(PASSWORD + "\n")
    give_to_server_user(pwfile.name)
    data = os.path.join(directory, "data")
    run(as_server_user([BIN + "/initdb", "-D", data, "-E", "UTF8", "--locale=C", "-U", USER,
                        "--auth=scram-sha-256", "--pwfile=" + pwfile.name, "-N"]))
    os.unlink(pwfile.name)
    # Another program may take the free port before the server does: then another one.
    for _ in range(3):
        port = free_port()
        options = (f"-p {port} -c listen_addresses=127.0.0.1 -c unix_socket_directories= -c fsync=off "
                   "-c max_connections=300 -c log_min_messages=warning")
        result = subprocess.run(as_server_user([BIN + "/pg_ctl", "-D", data, "-l", os.path.join(directory, "log"),
                                                "-o", options, "-w", "-t", "60", "start"]),
                                capture_output=True, text=True)
        if result.returncode == 0:
            with open(state, "w") as f:
                f.write(f"{port}\n{directory}\n")
            return
    with open(os.path.join(directory, "log")) as log:
        raise RuntimeError("postgres did not start: " + log.read())


def stop(state):
    if not os.path.exists(state):
        return
    with open(state) as f:
        directory = f.read().split("\n")[1]
    data = os.path.join(directory, "data")
    if os.path.exists(os.path.join(data, "postmaster.pid")):
        subprocess.run(as_server_user([BIN + "/pg_ctl", "-D", data, "-m", "immediate", "-w", "stop"]),
                       capture_output=True)
    shutil.rmtree(directory, ignore_errors=True)
    os.unlink(state)


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        sys.exit("usage: pg_fixture.py start|stop STATE")
    (start if sys.argv[1] == "start" else stop)(sys.argv[2])
