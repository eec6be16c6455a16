#!/usr/bin/env bash
# Starts or stops a throwaway PostgreSQL cluster on loopback for the tests.
#   tests/servers/pg-test-server.sh start DIR PORT   prints what the tests read from COUNTRYSUM_TEST_PG
#   tests/servers/pg-test-server.sh standby DIR PORT PRIMARY_PORT
#                                            a streaming hot standby of the cluster listening on
#                                            PRIMARY_PORT, copied with pg_basebackup -R; prints
#                                            its settings as start does (without a password)
#   tests/servers/pg-test-server.sh stop DIR
#   tests/servers/pg-test-server.sh halt DIR         stops the server, keeping its folder
#   tests/servers/pg-test-server.sh resume DIR       starts it again as it was, on its port
# A PORT of "free" takes a loopback port that nothing listens on: a port found free can be taken
# by another program before the server binds it, so then the server is started again on another.
# The cluster trusts local connections, except for the role "countrysum_login", which must
# give its password, made anew for each cluster, so that the login can be tested.
set -euo pipefail

action=$1
dir=$2
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as_postgres=()
[ "$(id -u)" -eq 0 ] && as_postgres=(runuser -u postgres --)

# Starts the cluster in DIR on the port given, or on a free one (see above); prints the port.
start_cluster() {
    local dir=$1 wanted=$2 port tries
    for tries in 1 2 3 4 5; do
        port=$wanted
        [ "$wanted" = free ] && port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
        # The later of two lines wins.
        echo "port = $port" >>"$dir/data/postgresql.conf"
        if "${as_postgres[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w start >/dev/null; then
            echo "$port"
            return 0
        fi
        [ "$wanted" = free ] && grep -q 'could not bind\|could not create any TCP/IP sockets' "$dir/server.log" ||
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
    mkdir -p "$dir"
    [ "$(id -u)" -eq 0 ] && chown postgres "$dir"
    "${as_postgres[@]}" "$bin/initdb" -D "$dir/data" -U postgres -A trust --no-sync >"$dir/initdb.log"
    cat >"$dir/data/pg_hba.conf" <<HBA
host all countrysum_login 127.0.0.1/32 scram-sha-256
host all all 127.0.0.1/32 trust
local all all trust
host replication postgres 127.0.0.1/32 trust
HBA
    # Settings live in the cluster's own file, so that a plain pg_ctl start (as the restart
    # test does) brings the server back as it was.
    cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$dir'
fsync = off
CONF
    port=$(start_cluster "$dir" "$port")
    "$bin/psql" -h 127.0.0.1 -p "$port" -U postgres -q -v ON_ERROR_STOP=1 <<SQL
CREATE ROLE countrysum_login LOGIN SUPERUSER PASSWORD '$password';
SQL
    echo "host=127.0.0.1;port=$port;user=postgres;password=$password;dir=$dir;bin=$bin"
    ;;
standby)
    port=$3
    primary_port=$4
    mkdir -p "$dir"
    [ "$(id -u)" -eq 0 ] && chown postgres "$dir"
    # A fast checkpoint, so that the copy starts at once rather than at the next spread one.
    "${as_postgres[@]}" "$bin/pg_basebackup" -h 127.0.0.1 -p "$primary_port" -U postgres \
        -D "$dir/data" -R -X stream --checkpoint=fast --no-sync
    # The copy's own settings name the primary's port and folder: the later lines win.
    cat >>"$dir/data/postgresql.conf" <<CONF
unix_socket_directories = '$dir'
CONF
    port=$(start_cluster "$dir" "$port")
    echo "host=127.0.0.1;port=$port;user=postgres;dir=$dir;bin=$bin"
    ;;
resume)
    "${as_postgres[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w start >/dev/null
    ;;
halt)
    "${as_postgres[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    ;;
stop)
    "${as_postgres[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null || true
    ;;
esac
