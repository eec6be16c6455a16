#!/usr/bin/env bash
# Starts or stops a throwaway pgbouncer on loopback in front of a test server, in transaction
# mode (each transaction may run on another of the server's connections, and a connection
# goes from one client to the next as it is), with pgbouncer's other settings left at their
# defaults (so no start-up parameter beyond its own few is taken), but for the wait before it
# logs in again after a failed login.
#   tests/servers/pgbouncer-test.sh start DIR PORT SERVER_PORT
#                     prints the port it listens on; SERVER_PORT is the server's on 127.0.0.1
#   tests/servers/pgbouncer-test.sh point DIR SERVER_PORT
#                     sends on the next transactions to the server on SERVER_PORT instead, as
#                     an administrator does after a failover (the configuration read again)
#   tests/servers/pgbouncer-test.sh stop DIR
# A PORT of "free" takes a loopback port that nothing listens on, tried again on another one
# when another program took it first, as tests/servers/pg-test-server.sh does. Never the system's
# pgbouncer: its configuration, sockets, log and process all live in DIR.
set -euo pipefail

action=$1
dir=$2
as_postgres=()
# pgbouncer refuses to run as root; it runs as the server does.
[ "$(id -u)" -eq 0 ] && as_postgres=(runuser -u postgres --)

# The databases section: every database name goes to the same one on the server.
write_databases() {
    local server_port=$1
    cat >"$dir/databases.ini" <<INI
[databases]
* = host=127.0.0.1 port=$server_port
INI
}

# Waits until the pooler on the port answers, or its process is gone; true when it answers.
wait_listening() {
    local port=$1 pid i
    for i in $(seq 1 200); do
        if python3 - "$port" <<'PY' 2>/dev/null; then
import socket, sys
socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=1).close()
PY
            return 0
        fi
        pid=$(cat "$dir/pgbouncer.pid" 2>/dev/null || true)
        # Not started yet (no pid file), or still there.
        [ -z "$pid" ] || kill -0 "$pid" 2>/dev/null || return 1
        python3 -c 'import select; select.select([], [], [], 0.05)'
    done
    return 1
}

case "$action" in
start)
    wanted=$3
    server_port=$4
    mkdir -p "$dir"
    chmod 700 "$dir"
    write_databases "$server_port"
    # Who may log in, as on the server: every role found there (the pooler asks the server as
    # its own user, which the server trusts), the login role with its password.
    printf '"postgres" ""\n' >"$dir/users.txt"
    cat >"$dir/hba.conf" <<HBA
host all countrysum_login 127.0.0.1/32 scram-sha-256
host all all 127.0.0.1/32 trust
HBA
    [ "$(id -u)" -eq 0 ] && chown -R postgres "$dir"
    for tries in 1 2 3 4 5; do
        port=$wanted
        [ "$wanted" = free ] && port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
        cat >"$dir/pgbouncer.ini" <<INI
%include $dir/databases.ini
[pgbouncer]
pool_mode = transaction
listen_addr = 127.0.0.1
listen_port = $port
unix_socket_dir =
auth_type = hba
auth_hba_file = $dir/hba.conf
auth_file = $dir/users.txt
auth_user = postgres
admin_users = postgres
logfile = $dir/pgbouncer.log
pidfile = $dir/pgbouncer.pid
; A test that stops and starts the server waits until the pooler logs in again: a second, not
; the default 15, after a failed login.
server_login_retry = 1
INI
        [ "$(id -u)" -eq 0 ] && chown postgres "$dir/pgbouncer.ini"
        rm -f "$dir/pgbouncer.pid"
        if "${as_postgres[@]}" pgbouncer -d -q "$dir/pgbouncer.ini" && wait_listening "$port"; then
            echo "$port"
            exit 0
        fi
        [ "$wanted" = free ] && grep -q 'bind\|Address already in use' "$dir/pgbouncer.log" ||
            break
    done
    echo "pgbouncer in $dir did not start; its log:" >&2
    tail -n 20 "$dir/pgbouncer.log" >&2
    exit 1
    ;;
point)
    write_databases "$3"
    [ "$(id -u)" -eq 0 ] && chown postgres "$dir/databases.ini"
    # The configuration read again: connections to the old server are closed once idle, new
    # ones go to the server now named.
    kill -HUP "$(cat "$dir/pgbouncer.pid")"
    ;;
stop)
    if pid=$(cat "$dir/pgbouncer.pid" 2>/dev/null); then
        kill -INT "$pid" 2>/dev/null || true
        for i in $(seq 1 200); do
            kill -0 "$pid" 2>/dev/null || break
            python3 -c 'import select; select.select([], [], [], 0.05)'
        done
    fi
    ;;
esac
