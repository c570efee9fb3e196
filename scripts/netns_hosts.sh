#!/bin/bash
# Hosts for liftmpi made of network namespaces on this machine: each host is a namespace with
# its own address on a bridge of its own set, and mpirun starts ranks on them through a launch
# agent that enters a host's namespace (no ssh). Optionally every host's link is delayed, the
# same each way: by netem where the kernel has it, else by Debian's vde2 (a hub and a
# wirefilter on every link). Run as root.
#
#   netns_hosts.sh check [--delay MS]         can hosts be made here? one line; status 0, or 3
#                                             when not (the line says why)
#   netns_hosts.sh start K [--delay MS] [--owner PID] [--lifetime S]
#                                             makes a set of K hosts (1 ... 16) and prints what
#                                             mpirun needs, one key=value a line (below);
#                                             --owner: the set is removed once PID has ended
#                                             (checked every second, for at most --lifetime
#                                             seconds, default 7200, then removed all the same)
#   netns_hosts.sh stop SET                   removes the set: every process left in its hosts
#                                             (SIGKILL), links, bridges, namespaces
#   netns_hosts.sh run K [--delay MS] -- COMMAND ...
#                                             starts a set, runs COMMAND with the keys in the
#                                             environment (NETNS_MPIRUN, NETNS_HOSTFILE, ...:
#                                             the key in capitals after NETNS_) and removes the
#                                             set on every way out; COMMAND's status
#   netns_hosts.sh enter HOST COMMAND ...     runs COMMAND on HOST: in its namespace, under
#                                             its own host name
#   netns_hosts.sh agent HOST COMMAND-LINE    mpirun's launch agent (plm_rsh_agent), as ssh:
#                                             runs the command line with sh on HOST and lasts
#                                             as long as it; a host that does not answer, at
#                                             the start or for 3 s later, is reported as such
#                                             on standard error, status 255
#   netns_hosts.sh kill HOST                  the host goes away at once: its link down, every
#                                             process in it killed, its namespace deleted
#   netns_hosts.sh cut HOST | mend HOST       its link drops (the processes stay) | comes back
#   netns_hosts.sh rtt HOST ADDRESS [N]       N (default 20) round trips of a TCP connection
#                                             attempt from HOST to ADDRESS: min, median, max ms
#   netns_hosts.sh list                       the sets here, one a line: SET HOST ...
#   netns_hosts.sh argv SET                   the mpirun of start's keys, one argument a line
#
# What start prints (and run exports as NETNS_<KEY>):
#   set=lm3                       the set's name, for stop
#   hosts=lm3h1 lm3h2 lm3h3       the hosts; the first is the head, where mpirun runs
#   addresses=10.231.3.1 ...      their addresses, in that order
#   interface=lnet0               every host's interface (btl_tcp_if_include, oob_tcp_if_include)
#   delay=2                       ms each way on every host's link (0: none), so twice that
#                                 each way from host to host
#   delay_by=vde                  none, netem or vde
#   hostfile=/run/liftmpi-netns/lm3/hostfile     one line a host: NAME slots=1
#   ranks=3                       one rank per host with the mapping of mpirun below
#   mpirun=...                    mpirun on the head, shell-quoted: the hostfile, --map-by
#                                 ppr:1:node, the agent, TCP only on the interface, and the
#                                 daemons' keepalive of 1 s (a host gone is seen in about 5 s).
#                                 Append the binding and the program, e.g. --bind-to none
#                                 .../liftmpi 9 7 5000 5000
#
# Names and addresses: set lmN (N = 1 ... 99, the first free one), host i is lmNhi with the
# address 10.231.N.i/24 on its interface lnet0; on this machine, lmNbr is the set's bridge,
# lmNhiv the host's end of its link, and with vde lmNhib, lmNhia and lmNhit the host's own
# bridge and its two taps (wirefilter delays by whole ms: a half ms each way is a whole one from
# the host and none to it, the same from host to host). The hosts have no route but their
# subnet, and the bridge has no address here: their traffic stays among them. Every host knows
# the others' link addresses (static neighbour entries), and its TCP gives up on a silent peer
# sooner than by default (net.ipv4.tcp_retries2 = 5, tcp_syn_retries = 3, in the host alone).
# Every loop is bounded.
set -euo pipefail
shopt -s inherit_errexit

self=$(readlink -f "$0")
state_root=${LIFTMPI_NETNS_STATE:-/run/liftmpi-netns}
iface=lnet0
net=10.231
probe_port=9  # the reachability probe: a connection refused there is an answer

die() {
    echo "netns_hosts: $*" >&2
    exit 1
}

usage() {
    sed -n '/^#   netns_hosts.sh/,/^#$/p' "$self" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

# A delay in ms: a decimal number, 0 for none.
valid_delay() { [[ $1 =~ ^[0-9]+(\.[0-9]+)?$ ]]; }
no_delay() { [[ $1 =~ ^0+(\.0+)?$ ]]; }

# How links can be delayed here: netem, vde or nothing (the reason on standard output).
delay_method() {
    local probe=lmprobe$$
    if ip link add "${probe}a" type veth peer name "${probe}b" 2>/dev/null; then
        if tc qdisc add dev "${probe}a" root netem delay 1ms 2>/dev/null; then
            ip link del "${probe}a" 2>/dev/null || true
            echo netem
            return 0
        fi
        ip link del "${probe}a" 2>/dev/null || true
    fi
    if command -v vde_switch >/dev/null && command -v wirefilter >/dev/null && [ -c /dev/net/tun ]; then
        echo vde
        return 0
    fi
    echo "no netem in this kernel, and no vde_switch and wirefilter (Debian's vde-switch and vde-wirefilter) for a delay"
    return 1
}

# One line: why hosts cannot be made here, or "ok"; status 3 when they cannot.
check() {
    local delay=0
    while [ $# -gt 0 ]; do
        case "$1" in
        --delay) delay=${2:?--delay needs a number of ms}; shift 2 ;;
        *) usage ;;
        esac
    done
    if [ "$(id -u)" != 0 ]; then
        echo "network namespaces, links and bridges are made as root; this is user $(id -un)"
        return 3
    fi
    local tool
    for tool in ip unshare setsid timeout; do
        if ! command -v "$tool" >/dev/null; then
            echo "no $tool here (Debian's iproute2 and util-linux, coreutils)"
            return 3
        fi
    done
    local probe=lmprobe$$ err
    if ! err=$(ip netns add "$probe" 2>&1); then
        echo "cannot make a network namespace: $err"
        return 3
    fi
    if ! err=$(ip link add "${probe}v" type veth peer name "$iface" netns "$probe" 2>&1); then
        ip netns del "$probe" 2>/dev/null || true
        echo "cannot make a veth link into a namespace: $err"
        return 3
    fi
    if ! err=$(ip link add "${probe}br" type bridge 2>&1); then
        ip link del "${probe}v" 2>/dev/null || true
        ip netns del "$probe" 2>/dev/null || true
        echo "cannot make a bridge: $err"
        return 3
    fi
    ip link del "${probe}br" 2>/dev/null || true
    ip link del "${probe}v" 2>/dev/null || true
    ip netns del "$probe" 2>/dev/null || true
    if ! no_delay "$delay"; then
        local how
        if ! how=$(delay_method); then
            echo "$how"
            return 3
        fi
        echo "ok (delay by $how)"
        return 0
    fi
    echo ok
}

# The state of a set: $state_root/SET/ with the files hosts (NAME ADDRESS a line), hostfile,
# delay_by, and pids of the processes the set started (the watch, hubs and wirefilters).
set_of_host() {
    local host=$1
    [[ $host =~ ^(lm[0-9]+)h[0-9]+$ ]] || return 1
    echo "${BASH_REMATCH[1]}"
}

address_of() {
    local host=$1 set
    set=$(set_of_host "$host") || return 1
    awk -v h="$host" '$1 == h { print $2; found = 1 } END { exit !found }' "$state_root/$set/hosts" 2>/dev/null
}

# The end of a link in the first namespace whose state is the host's link state.
link_end() { echo "${1}v"; }

# Waits, at most `tries` tenths of a second, for the command to succeed.
wait_for() {
    local tries=$1
    shift
    local k
    for ((k = 0; k < tries; k++)); do
        if "$@"; then return 0; fi
        sleep 0.1
    done
    return 1
}

# An answer from ADDRESS within SECONDS for a connection from the namespace we are in: a
# refused connection answers too. Status 0 when it answered.
answers() {
    local address=$1 seconds=$2 out
    out=$(timeout "$seconds" bash -c "exec 3<>/dev/tcp/$address/$probe_port" 2>&1) && return 0
    [[ $out == *"Connection refused"* ]]
}

no_pids_in() { [ -z "$(ip netns pids "$1" 2>/dev/null)" ]; }

# Kills every process left in the namespace (SIGKILL) and waits a bounded time for them.
kill_processes_in() {
    local ns=$1 pids
    pids=$(ip netns pids "$ns" 2>/dev/null || true)
    [ -n "$pids" ] || return 0
    # shellcheck disable=SC2086
    kill -KILL $pids 2>/dev/null || true
    wait_for 50 no_pids_in "$ns" || echo "netns_hosts: processes still in $ns: $(ip netns pids "$ns" 2>/dev/null | tr '\n' ' ')" >&2
}

# Ends a process group the set started, by the id it recorded.
end_recorded() {
    local file=$1 pid
    [ -f "$file" ] || return 0
    pid=$(cat "$file")
    [[ $pid =~ ^[0-9]+$ ]] || return 0
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
    rm -f "$file"
}

# wirefilter's delay (-d) for DELAY ms each way on a host's link. It counts whole ms: a delay of
# a half ms each way is a whole ms from the host to the hub and none back (LR is from the host),
# which gives every host-to-host path the same delay, 2 * DELAY each way.
wirefilter_delay() {
    awk -v d="$1" 'BEGIN {
        if (d == int(d)) { printf "%d\n", d; exit 0 }
        if (2 * d == int(2 * d)) { printf "LR%d\n", 2 * d; exit 0 }
        exit 1 }'
}

# The delay of one host's link in both directions: netem on both ends of its veth, or a hub
# and a wirefilter between the host's own bridge and the set's bridge.
delay_link() {
    local set=$1 host=$2 delay=$3 how=$4 dir=$state_root/$1
    if [ "$how" = netem ]; then
        tc qdisc add dev "${host}v" root netem delay "${delay}ms"
        ip netns exec "$host" tc qdisc add dev "$iface" root netem delay "${delay}ms"
        return 0
    fi
    ip link set "${host}v" nomaster
    ip link add "${host}b" type bridge
    ip link set "${host}b" up
    ip link set "${host}v" master "${host}b"
    ip tuntap add dev "${host}a" mode tap
    ip tuntap add dev "${host}t" mode tap
    ip link set "${host}a" master "${host}b" up
    ip link set "${host}t" master "${set}br" up
    mkdir -p "$dir/$host.vde"
    vde_switch --daemon --hub --tap "${host}a" --sock "$dir/$host.vde/hub" --pidfile "$dir/$host.hub.pid" \
        </dev/null >"$dir/$host.hub.log" 2>&1
    wait_for 50 test -S "$dir/$host.vde/hub/ctl" || die "the hub of $host did not start: $(cat "$dir/$host.hub.log")"
    # wirefilter keeps its console on standard input: a sleep holds it open. Its process group
    # is the shell's, whose id is recorded.
    setsid -f sh -c 'echo $$ >"$1"; sleep infinity | wirefilter -v "$2:tap://$3" -d "$4"' sh \
        "$dir/$host.wire.pid" "$dir/$host.vde/hub" "${host}t" "$(wirefilter_delay "$delay")" \
        </dev/null >"$dir/$host.wire.log" 2>&1
    wait_for 50 grep -q starting "$dir/$host.wire.log" ||
        die "the wirefilter of $host did not start: $(cat "$dir/$host.wire.log")"
}

undelay_link() {
    local set=$1 host=$2 dir=$state_root/$1
    end_recorded "$dir/$host.wire.pid"
    if [ -f "$dir/$host.hub.pid" ]; then
        kill -TERM "$(cat "$dir/$host.hub.pid")" 2>/dev/null || true
        rm -f "$dir/$host.hub.pid"
    fi
    local dev
    for dev in "${host}a" "${host}t" "${host}b"; do ip link del "$dev" 2>/dev/null || true; done
    rm -rf "$dir/$host.vde"
}

remove_host() {
    local set=$1 host=$2
    ip link set "$(link_end "$host")" down 2>/dev/null || true
    kill_processes_in "$host"
    undelay_link "$set" "$host"
    ip link del "$(link_end "$host")" 2>/dev/null || true
    ip netns del "$host" 2>/dev/null || true
}

stop() {
    local set=${1:?stop needs the set}
    [[ $set =~ ^lm[0-9]+$ ]] || die "no set $set"
    local dir=$state_root/$set
    [ -d "$dir" ] || return 0
    # The watch, unless it is what stops the set.
    if [ -f "$dir/watch.pid" ] && [ "$(cat "$dir/watch.pid")" != "$$" ]; then end_recorded "$dir/watch.pid"; fi
    local host
    local i
    for ((i = 1; i <= 16; i++)); do
        host=${set}h$i
        if [ -e "/run/netns/$host" ] || ip link show "${host}v" >/dev/null 2>&1 || [ -e "$dir/$host.hub.pid" ]; then
            remove_host "$set" "$host"
        fi
    done
    ip link del "${set}br" 2>/dev/null || true
    rm -rf "$dir"
}

# Claims the first free set name (an atomic mkdir of its state).
claim_set() {
    mkdir -p "$state_root"
    local n
    for ((n = 1; n < 100; n++)); do
        if [ ! -e "/run/netns/lm${n}h1" ] && ! ip link show "lm${n}br" >/dev/null 2>&1 &&
            mkdir "$state_root/lm$n" 2>/dev/null; then
            echo "lm$n"
            return 0
        fi
    done
    die "no free set name (lm1 ... lm99 taken: netns_hosts.sh list, stop)"
}

# mpirun on the set's head, one argument a line.
mpirun_argv() {
    local set=$1 dir=$state_root/$1
    [ -f "$dir/hosts" ] || die "no set $set"
    local head
    head=$(awk 'NR == 1 { print $1 }' "$dir/hosts")
    printf '%s\n' "$self" enter "$head" mpirun --allow-run-as-root --hostfile "$dir/hostfile" \
        --map-by ppr:1:node --mca plm_rsh_agent "$self agent" \
        --mca btl self,tcp --mca btl_tcp_if_include "$iface" --mca oob_tcp_if_include "$iface" \
        --mca oob_tcp_keepalive_time 1 --mca oob_tcp_keepalive_intvl 1 --mca oob_tcp_keepalive_probes 3
}

# The keys of a set, as start prints them.
describe() {
    local set=$1 dir=$state_root/$1
    local hosts addresses
    hosts=$(awk '{ printf "%s%s", sep, $1; sep = " " }' "$dir/hosts")
    addresses=$(awk '{ printf "%s%s", sep, $2; sep = " " }' "$dir/hosts")
    local -a mpirun
    mapfile -t mpirun < <(mpirun_argv "$set")
    echo "set=$set"
    echo "hosts=$hosts"
    echo "addresses=$addresses"
    echo "interface=$iface"
    echo "delay=$(cat "$dir/delay")"
    echo "delay_by=$(cat "$dir/delay_by")"
    echo "hostfile=$dir/hostfile"
    echo "ranks=$(wc -l <"$dir/hosts")"
    printf 'mpirun='
    printf '%q ' "${mpirun[@]}" | sed 's/ $//'
    echo
}

start() {
    local k=${1:-} delay=0 owner="" lifetime=7200
    [[ $k =~ ^[0-9]+$ ]] && [ "$k" -ge 1 ] && [ "$k" -le 16 ] || die "start needs a number of hosts, 1 ... 16"
    shift
    while [ $# -gt 0 ]; do
        case "$1" in
        --delay) delay=${2:?--delay needs a number of ms}; shift 2 ;;
        --owner) owner=${2:?--owner needs a process id}; shift 2 ;;
        --lifetime) lifetime=${2:?--lifetime needs seconds}; shift 2 ;;
        *) usage ;;
        esac
    done
    valid_delay "$delay" || die "--delay $delay: a number of ms, e.g. 0.5"
    if ! no_delay "$delay" && [ "$(delay_method 2>/dev/null || true)" = vde ] && ! wirefilter_delay "$delay" >/dev/null; then
        die "--delay $delay: wirefilter delays by whole ms; give a multiple of 0.5 ms"
    fi
    [ -z "$owner" ] || [[ $owner =~ ^[0-9]+$ ]] || die "--owner $owner: a process id"
    [[ $lifetime =~ ^[0-9]+$ ]] || die "--lifetime $lifetime: seconds"
    local why
    if ! why=$(check); then die "$why"; fi
    local how=none
    if ! no_delay "$delay"; then how=$(delay_method) || die "$how"; fi

    local set
    set=$(claim_set)
    local dir=$state_root/$set n=${set#lm}
    # From here on a failure, or a signal, removes what was made.
    trap 'stop "$set"' EXIT
    trap 'exit 1' INT TERM
    echo "$delay" >"$dir/delay"
    echo "$how" >"$dir/delay_by"
    : >"$dir/hosts"
    : >"$dir/hostfile"
    if [ -n "$owner" ]; then
        setsid -f "$self" watch "$set" "$owner" "$lifetime" </dev/null >/dev/null 2>&1
    fi
    ip link add "${set}br" type bridge
    ip link set "${set}br" up
    local host address
    local i
    for ((i = 1; i <= k; i++)); do
        host=${set}h$i
        address=$net.$n.$i
        ip netns add "$host"
        ip link add "${host}v" type veth peer name "$iface" netns "$host"
        ip link set "${host}v" master "${set}br" up
        ip -n "$host" link set lo up
        ip -n "$host" addr add "$address/24" dev "$iface"
        ip -n "$host" link set "$iface" up
        # TCP gives up on a peer that is gone within about 13 s (unacknowledged data, 5
        # retries) and 15 s (a connection, 3 retries), not 15 min and 2 min: a host cut off
        # while its daemon has data under way ends its processes in that time.
        ip netns exec "$host" sysctl -q -w net.ipv4.tcp_retries2=5 net.ipv4.tcp_syn_retries=3
        echo "$host $address" >>"$dir/hosts"
        echo "$host slots=1" >>"$dir/hostfile"
        if [ "$how" != none ]; then delay_link "$set" "$host" "$delay" "$how"; fi
    done
    # Static neighbour entries: no address resolution (delayed, and repeated mid-run) on the links.
    local mac
    local i
    for ((i = 1; i <= k; i++)); do
        mac=$(ip -n "${set}h$i" -o link show "$iface" | sed -n 's/.*link\/ether \([0-9a-f:]*\).*/\1/p')
        for ((j = 1; j <= k; j++)); do
            [ "$i" = "$j" ] && continue
            ip -n "${set}h$j" neigh replace "$net.$n.$i" lladdr "$mac" dev "$iface" nud permanent
        done
    done
    # Every host answers the head before the set is handed out (a bridge port may take a moment).
    for ((i = 2; i <= k; i++)); do
        ip netns exec "${set}h1" bash -c "
            for ((t = 0; t < 50; t++)); do
                if out=\$(timeout 1 bash -c 'exec 3<>/dev/tcp/$net.$n.$i/$probe_port' 2>&1) || [[ \$out == *refused* ]]; then exit 0; fi
                sleep 0.1
            done
            exit 1" || die "host ${set}h$i does not answer ${set}h1"
    done
    trap - EXIT INT TERM
    describe "$set"
}

# Removes the set once its owner has ended, or after `lifetime` seconds.
watch() {
    local set=$1 owner=$2 lifetime=$3
    echo $$ >"$state_root/$set/watch.pid"
    local t
    for ((t = 0; t < lifetime; t++)); do
        kill -0 "$owner" 2>/dev/null || break
        [ -d "$state_root/$set" ] || return 0
        sleep 1
    done
    stop "$set"
}

run() {
    local k=${1:-}
    shift || true
    local -a opts=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        opts+=("$1")
        shift
    done
    [ "${1:-}" = -- ] || usage
    shift
    [ $# -gt 0 ] || usage
    local out
    # start as a process of its own, so that its failures end it alone (and it cleans up).
    out=$("$self" start "$k" "${opts[@]}" --owner $$) || exit 1
    run_set=$(sed -n 's/^set=//p' <<<"$out")
    trap '"$self" stop "$run_set"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    local key value
    while IFS='=' read -r key value; do
        export "NETNS_${key^^}=$value"
    done <<<"$out"
    local status=0
    "$@" || status=$?
    return "$status"
}

enter() {
    local host=${1:?enter needs a host}
    shift
    [ $# -gt 0 ] || usage
    [ -e "/run/netns/$host" ] || die "no host $host"
    exec ip netns exec "$host" unshare --uts sh -c 'echo "$0" >/proc/sys/kernel/hostname && exec "$@"' "$host" "$@"
}

# As ssh for mpirun: HOST, then the command line, to be run by a shell there. As an ssh session
# would, the agent lasts as long as the command and ends with its status and its output (on
# standard error); the host's end it sees only through the network, as ssh with
# ServerAliveInterval=1 and ServerAliveCountMax=3 does: a host that stops answering for 3 s
# ends the agent with status 255 and a line that says so. (The command runs in a session of
# its own in the host: no process of the agent's is in the host.)
agent() {
    local host=${1:?the agent needs a host}
    shift
    local address
    if ! address=$(address_of "$host") || [ ! -e "/run/netns/$host" ]; then
        echo "netns_hosts: host $host does not exist" >&2
        exit 255
    fi
    if ! answers "$address" 3; then
        echo "netns_hosts: host $host ($address) is unreachable: no answer within 3 s" >&2
        exit 255
    fi
    local dir
    dir=$state_root/$(set_of_host "$host")
    local status=$dir/$host.agent$$.status log=$dir/$host.agent$$.log
    rm -f "$status"
    ip netns exec "$host" unshare --uts setsid -f sh -c \
        'echo "$0" >/proc/sys/kernel/hostname; sh -c "$1"; echo $? >"$2.part" && mv "$2.part" "$2"' \
        "$host" "$*" "$status" </dev/null >"$log" 2>&1
    local misses=0 lifetime=${LIFTMPI_NETNS_AGENT_LIFETIME:-86400}
    local t
    for ((t = 0; t < 10 * lifetime; t++)); do
        if [ -f "$status" ]; then
            cat "$log" >&2
            local code
            code=$(cat "$status")
            rm -f "$status" "$log"
            exit "$code"
        fi
        if ((t % 10 == 9)); then
            if answers "$address" 1; then misses=0; else misses=$((misses + 1)); fi
            if ((misses >= 3)); then
                echo "netns_hosts: host $host ($address) stopped answering: no answer for 3 s" >&2
                exit 255
            fi
        else
            sleep 0.1
        fi
    done
    echo "netns_hosts: the command on host $host ran past ${lifetime} s" >&2
    exit 255
}

host_exists() {
    local host=${1:?a host is needed}
    address_of "$host" >/dev/null && [ -e "/run/netns/$host" ] || die "no host $host"
}

kill_host() {
    host_exists "$1"
    remove_host "$(set_of_host "$1")" "$1"
}

cut() {
    host_exists "$1"
    ip link set "$(link_end "$1")" down
}

mend() {
    host_exists "$1"
    ip link set "$(link_end "$1")" up
}

rtt() {
    local host=${1:?rtt needs a host} address=${2:?rtt needs an address} count=${3:-20}
    host_exists "$host"
    [[ $count =~ ^[0-9]+$ ]] && [ "$count" -ge 1 ] && [ "$count" -le 10000 ] || die "rtt: 1 ... 10000 round trips"
    # One shell makes every attempt (no process started between the clock readings); the whole
    # measurement is bounded, 2 s a round trip.
    timeout $((2 * count + 5)) ip netns exec "$host" bash -c '
        address=$1 port=$2 count=$3
        for ((k = 0; k < count; k++)); do
            t0=$EPOCHREALTIME
            { : <>"/dev/tcp/$address/$port"; } 2>/dev/null
            t1=$EPOCHREALTIME
            echo $(( ${t1/./} - ${t0/./} ))
        done | sort -n | awk "{ v[NR] = \$1 } END {
            printf \"rtt ms: min %.3f median %.3f max %.3f (%d)\\n\", v[1] / 1000, v[int((NR + 1) / 2)] / 1000, v[NR] / 1000, NR }"
    ' bash "$address" "$probe_port" "$count"
}

list() {
    [ -d "$state_root" ] || return 0
    local dir
    for dir in "$state_root"/lm*; do
        [ -f "$dir/hosts" ] || continue
        echo "$(basename "$dir") $(awk '{ printf "%s%s", sep, $1; sep = " " }' "$dir/hosts")"
    done
}

command=${1:-}
[ $# -gt 0 ] && shift
case "$command" in
check) check "$@" ;;
start) start "$@" ;;
stop) stop "$@" ;;
run) run "$@" ;;
enter) enter "$@" ;;
agent) agent "$@" ;;
kill) kill_host "$@" ;;
cut) cut "$@" ;;
mend) mend "$@" ;;
rtt) rtt "$@" ;;
list) list ;;
argv) mpirun_argv "${1:?argv needs the set}" ;;
watch) watch "$@" ;;
*) usage ;;
esac
