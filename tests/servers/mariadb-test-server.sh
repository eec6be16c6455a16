#!/usr/bin/env bash
# Starts or stops a throwaway MariaDB server on loopback for the tests, from Debian's
# mariadb-server binaries, with a data folder of its own; the system's service is never used.
#   tests/servers/mariadb-test-server.sh start DIR PORT   prints what the tests read from
#                                                  COUNTRYSUM_TEST_MARIADB
#   tests/servers/mariadb-test-server.sh stop DIR
#   tests/servers/mariadb-test-server.sh halt DIR     stops the server, keeping its folder
#   tests/servers/mariadb-test-server.sh resume DIR   starts it again as it was, on its port
# A PORT of "free" takes a loopback port that nothing listens on: a port found free can be taken
# by another program before the server binds it, so then the server is started again on another.
# The user "countrysum" logs in from loopback without a password; the user "countrysum_login"
# must give its password, made anew for each server, so that the login can be tested.
set -euo pipefail

action=$1
dir=$2
# The server drops root's rights for the system's mysql user, which owns the folder.
as_user=()
[ "$(id -u)" -eq 0 ] && as_user=(--user=mysql)

# Starts the server in DIR on the port given, or on a free one (see above); prints the port.
start_server() {
    local dir=$1 wanted=$2 port tries
    for tries in 1 2 3 4 5; do
        port=$wanted
        [ "$wanted" = free ] && port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
        # A new log each try, written by the server's user, so that a failed bind shows in it.
        : >"$dir/server.log"
        [ "$(id -u)" -eq 0 ] && chown mysql "$dir/server.log"
        mariadbd --no-defaults "${as_user[@]}" --datadir="$dir/data" --socket="$dir/server.sock" \
            --pid-file="$dir/server.pid" --log-error="$dir/server.log" --port="$port" \
            --bind-address=127.0.0.1 --skip-name-resolve --skip-log-bin \
            --innodb-buffer-pool-size=64M --innodb-flush-log-at-trx-commit=0 \
            --innodb-doublewrite=0 --character-set-server=utf8mb4 </dev/null >/dev/null 2>&1 &
        local pid=$!
        # Waits until the server takes connections on its socket, or has ended.
        while kill -0 "$pid" 2>/dev/null; do
            if mariadb-admin --no-defaults --socket="$dir/server.sock" -u root ping >/dev/null 2>&1; then
                echo "$pid" >"$dir/server.pid.own"
                echo "$port"
                return 0
            fi
            sleep 0.1
        done
        [ "$wanted" = free ] && grep -q "Bind on TCP/IP port\|Can't start server" "$dir/server.log" ||
            break
    done
    echo "the server in $dir did not start; its log:" >&2
    tail -n 20 "$dir/server.log" >&2
    return 1
}

case "$action" in
start)
    port=$3
    password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
    mkdir -p "$dir/data"
    [ "$(id -u)" -eq 0 ] && chown -R mysql "$dir"
    mariadb-install-db --no-defaults "${as_user[@]}" --datadir="$dir/data" \
        --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1
    port=$(start_server "$dir" "$port")
    echo "$port" >"$dir/port"
    mariadb --no-defaults --socket="$dir/server.sock" -u root <<SQL
CREATE USER 'countrysum'@'127.0.0.1';
GRANT ALL ON *.* TO 'countrysum'@'127.0.0.1' WITH GRANT OPTION;
CREATE USER 'countrysum_login'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL ON *.* TO 'countrysum_login'@'127.0.0.1';
SQL
    echo "host=127.0.0.1;port=$port;user=countrysum;login=countrysum_login;password=$password;dir=$dir"
    ;;
resume)
    start_server "$dir" "$(cat "$dir/port")" >/dev/null
    ;;
stop | halt)
    if [ -S "$dir/server.sock" ]; then
        mariadb-admin --no-defaults --socket="$dir/server.sock" -u root shutdown >/dev/null 2>&1 || true
    fi
    # Waits for the server to end, so that its folder can be removed.
    if [ -f "$dir/server.pid.own" ]; then
        pid=$(cat "$dir/server.pid.own")
        while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
    fi
    ;;
esac
