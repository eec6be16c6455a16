#!/usr/bin/env bash
# Starts or stops a throwaway Galera cluster of three MariaDB nodes on loopback for the tests,
# from Debian's mariadb-server and galera-4, each node with a data folder of its own under DIR;
# the system's service is never used.
#   tests/servers/galera-test-cluster.sh start DIR   prints what the tests read from
#                                            COUNTRYSUM_TEST_GALERA
#   tests/servers/galera-test-cluster.sh stop DIR
# Each node has its own client port and its own Galera ports (group communication, incremental
# state transfer, full state transfer), all on 127.0.0.1. They are taken below the range the
# system hands out for outgoing connections and for binding port 0, so that no connection and
# no other test server that lets the system choose can take one between the check and the
# bind; a node that could not bind one all the same is started again on others.
# The first node starts the cluster; the two others join it, each copied from it with rsync
# (the state transfer that needs no login and no tool but rsync). The user "countrysum" logs in
# from loopback without a password on every node.
set -euo pipefail

action=$1
dir=$2
nodes=3
galera=/usr/lib/galera/libgalera_smm.so
# The server drops root's rights for the system's mysql user, which owns the folders.
as_user=()
[ "$(id -u)" -eq 0 ] && as_user=(--user=mysql)

# Prints N loopback ports that nothing listens on, at random outside the system's range of
# ports for outgoing connections (see above), none of them in TAKEN.
free_ports() {
    python3 - "$@" <<'PY'
import random, socket, sys
count, taken = int(sys.argv[1]), {int(p) for p in sys.argv[2:]}
with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
    low, high = map(int, f.read().split())
choices = [p for p in (*range(10000, low), *range(high + 1, 65536)) if p not in taken]
ports = []
while len(ports) < count:
    port = random.choice(choices)
    if port in ports:
        continue
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
        ports.append(port)
    except OSError:
        pass
    finally:
        s.close()
print(" ".join(map(str, ports)))
PY
}

# Asks a node for a status variable by its socket.
status_of() {
    mariadb --no-defaults --socket="$1/server.sock" -u root --batch --skip-column-names \
        -e "SHOW GLOBAL STATUS LIKE '$2'" 2>/dev/null | cut -f2
}

# Starts node N in DIR/nodeN, joining the Galera ports given (none: it starts the cluster);
# keeps its ports in DIR/ports.N: client, group communication, incremental and full state
# transfer.
start_node() {
    local n=$1 node=$dir/node$1 tries pid
    shift
    local peers
    peers=$(printf '127.0.0.1:%s,' "$@")
    [ $# -eq 0 ] && peers=
    local bootstrap=()
    [ $# -eq 0 ] && bootstrap=(--wsrep-new-cluster)
    for tries in 1 2 3 4 5; do
        # shellcheck disable=SC2046
        set -- $(free_ports 4 $(cat "$dir"/ports.* 2>/dev/null))
        local client=$1 gcomm=$2 ist=$3 sst=$4
        # The server writes its log as the user it runs as.
        : >"$node/server.log"
        [ "$(id -u)" -eq 0 ] && chown mysql "$node/server.log"
        mariadbd --no-defaults "${as_user[@]}" --datadir="$node/data" \
            --socket="$node/server.sock" --pid-file="$node/server.pid" \
            --log-error="$node/server.log" --port="$client" --bind-address=127.0.0.1 \
            --skip-name-resolve --innodb-buffer-pool-size=32M --innodb-log-file-size=8M \
            --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 \
            --character-set-server=utf8mb4 --binlog-format=ROW --innodb-autoinc-lock-mode=2 \
            --wsrep-on=ON --wsrep-provider="$galera" --wsrep-cluster-name=countrysum-test \
            --wsrep-cluster-address="gcomm://${peers%,}" --wsrep-node-name="node$n" \
            --wsrep-node-address=127.0.0.1 --wsrep-node-incoming-address="127.0.0.1:$client" \
            --wsrep-sst-method=rsync --wsrep-sst-receive-address="127.0.0.1:$sst" \
            --wsrep-provider-options="gmcast.listen_addr=tcp://127.0.0.1:$gcomm;ist.recv_addr=127.0.0.1:$ist;gcache.size=16M" \
            "${bootstrap[@]}" </dev/null >/dev/null 2>&1 &
        pid=$!
        echo "$pid" >"$node/server.pid.own"
        # Waits until the node takes connections on its socket, or has ended.
        while kill -0 "$pid" 2>/dev/null; do
            if mariadb-admin --no-defaults --socket="$node/server.sock" -u root ping >/dev/null 2>&1; then
                echo "$client $gcomm $ist $sst" >"$dir/ports.$n"
                return 0
            fi
            sleep 0.1
        done
        grep -q "Bind on TCP/IP port\|Can't start server\|Address already in use" "$node/server.log" ||
            break
    done
    echo "node $n of the cluster in $dir did not start; its log:" >&2
    tail -n 30 "$node/server.log" >&2
    return 1
}

case "$action" in
start)
    for n in $(seq "$nodes"); do
        mkdir -p "$dir/node$n/data"
    done
    [ "$(id -u)" -eq 0 ] && chown -R mysql "$dir"
    # The joining nodes get the first one's data by the state transfer. A small redo log
    # makes the copy short.
    mariadb-install-db --no-defaults "${as_user[@]}" --datadir="$dir/node1/data" \
        --innodb-log-file-size=8M --auth-root-authentication-method=normal --skip-test-db \
        >"$dir/install.log" 2>&1
    start_node 1
    mariadb --no-defaults --socket="$dir/node1/server.sock" -u root <<SQL
CREATE USER 'countrysum'@'127.0.0.1';
GRANT ALL ON *.* TO 'countrysum'@'127.0.0.1' WITH GRANT OPTION;
SQL
    # Both join at once: the second to ask waits for a donor while the first is copied.
    first=$(cut -d' ' -f2 "$dir/ports.1")
    pids=()
    for n in $(seq 2 "$nodes"); do
        start_node "$n" "$first" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do
        wait "$pid"
    done
    # Waits until every node sees the whole cluster and takes statements; a cluster that has
    # not formed in two minutes will not.
    for n in $(seq "$nodes"); do
        waited=0
        until [ "$(status_of "$dir/node$n" wsrep_cluster_size)" = "$nodes" ] &&
            [ "$(status_of "$dir/node$n" wsrep_ready)" = ON ]; do
            if ! kill -0 "$(cat "$dir/node$n/server.pid.own")" 2>/dev/null || ((waited++ > 1200)); then
                echo "node $n of the cluster in $dir did not join it; its log:" >&2
                tail -n 30 "$dir/node$n/server.log" >&2
                exit 1
            fi
            sleep 0.1
        done
    done
    list=
    for n in $(seq "$nodes"); do
        list+="127.0.0.1:$(cut -d' ' -f1 "$dir/ports.$n"),"
    done
    echo "nodes=${list%,};user=countrysum;dir=$dir"
    ;;
stop)
    # All at once: the cluster is dropped whole.
    for n in $(seq "$nodes"); do
        if [ -S "$dir/node$n/server.sock" ]; then
            mariadb-admin --no-defaults --socket="$dir/node$n/server.sock" -u root shutdown \
                >/dev/null 2>&1 &
        fi
    done
    # Waits for every node to end, so that the folders can be removed; one that is stuck (a
    # joiner waiting for a state transfer takes no shutdown) is ended by its process id.
    for n in $(seq "$nodes"); do
        [ -f "$dir/node$n/server.pid.own" ] || continue
        pid=$(cat "$dir/node$n/server.pid.own")
        waited=0
        while kill -0 "$pid" 2>/dev/null; do
            ((waited++ == 300)) && kill -TERM "$pid" 2>/dev/null
            ((waited == 600)) && kill -KILL "$pid" 2>/dev/null
            sleep 0.1
        done
    done
    wait
    ;;
esac
