#!/bin/bash
# Folder copies on an emulated home network: ftpcat get-tree / put-tree beside lftp's mirror
# (mirror -R up) at the same number of parallel connections, against vsftpd. The same link as
# run-lan.sh: two network namespaces joined by one link shaped in user space (vde_switch +
# wirefilter) at 100 Mbit/s, with a 1 ms and a 20 ms round trip. The tree: 1,000 files of 4 KiB
# in 10 folders and 20 files of 1 MiB among them, between tmpfs folders; each copy is compared
# with its source. Link-local addresses (169.254.17.0/24) that exist only inside the two
# namespaces; nothing is routed anywhere else.
# Usage: sudo bench/ftp/run-lan-folders.sh [path/to/ftpcat]   BENCH_RUNS (1), BENCH_RTTS
# ("1 20"), BENCH_PARALLEL ("1 2 4"). Needs root. Installs vde2, vsftpd, lftp and ping when
# missing. Not a test.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/vsftpd.sh"
ftpcat=$(realpath "${1:-$here/../../build/ftpcat}")
# The FTP window's own copy job, at its default of two connections, where it was built.
window=$(realpath "$(dirname "$ftpcat")/ftp-window-copy" 2>/dev/null || true)
runs=${BENCH_RUNS:-1}
rate=12500000 # bytes/s: 100 Mbit/s
user=tvfold$$
client_ip=169.254.17.1 server_ip=169.254.17.2

[[ $EUID -eq 0 ]] || { echo "run as root: sudo $0 $*" >&2; exit 2; }
[[ -x $ftpcat ]] || { echo "no ftpcat at $ftpcat: build it first" >&2; exit 2; }
for tool in vde_switch:vde2 wirefilter:vde2 lftp:lftp ping:iputils-ping; do
    command -v "${tool%%:*}" >/dev/null || apt-get install -y --no-install-recommends "${tool#*:}" >/dev/null
done
[[ -x /usr/sbin/vsftpd ]] || apt-get install -y --no-install-recommends vsftpd >/dev/null

tag=tf$$
ns_c=$tag-c ns_s=$tag-s
work=$(mktemp -d /dev/shm/ftpfolders.XXXXXX) # tmpfs: the link, not a disk, is what is measured
chmod 755 "$work"
vsftpd_pid= wire_pid= feed_pid=
cleanup() {
    [[ -n $vsftpd_pid ]] && kill "$vsftpd_pid" 2>/dev/null
    [[ -n $wire_pid ]] && kill "$wire_pid" 2>/dev/null
    [[ -n $feed_pid ]] && kill "$feed_pid" 2>/dev/null
    [[ -f $work/switch.pid ]] && kill "$(cat "$work/switch.pid")" 2>/dev/null
    ip netns del "$ns_c" 2>/dev/null
    ip netns del "$ns_s" 2>/dev/null
    rm -rf "$work"
    bench_account_remove
    true
}
trap cleanup EXIT

bench_account "$user"

root=$work/root
mkdir -p "$root" "$work/client"
echo "making the tree in $work ..."
python3 - "$root/tree" <<'PY'
import os, sys
base = sys.argv[1]
for f in range(10):
    d = os.path.join(base, "folder %02d" % f)
    os.makedirs(d)
    for i in range(100):
        with open(os.path.join(d, "small-%03d.dat" % i), "wb") as out:
            out.write(os.urandom(4096))
    for i in range(2):
        with open(os.path.join(d, "big-%d.bin" % i), "wb") as out:
            out.write(os.urandom(1 << 20))
PY
cp -a "$root/tree" "$work/client/source"
chown -R "$user" "$root"

ip netns add "$ns_c"
ip netns add "$ns_s"
for ns in "$ns_c" "$ns_s"; do ip -n "$ns" link set lo up; done
ip -n "$ns_c" tuntap add dev tc mode tap
ip -n "$ns_s" tuntap add dev ts mode tap
ip -n "$ns_c" addr add $client_ip/24 dev tc
ip -n "$ns_s" addr add $server_ip/24 dev ts
ip -n "$ns_c" link set tc up
ip -n "$ns_s" link set ts up

# As in run-lan.sh: a hub on the client's tap, and wirefilter between it and the server's tap.
link_up() {
    [[ -n $wire_pid ]] && { kill "$wire_pid"; wait "$wire_pid" 2>/dev/null || true; wire_pid=; }
    if [[ -z $feed_pid ]]; then
        mkfifo "$work/wire.in"
        sleep infinity >"$work/wire.in" &
        feed_pid=$!
    fi
    if [[ ! -f $work/switch.pid ]]; then
        ip netns exec "$ns_c" vde_switch --daemon --hub --tap tc --sock "$work/switch" \
            --pidfile "$work/switch.pid" </dev/null >"$work/switch.log" 2>&1
        for _ in $(seq 50); do [[ -S $work/switch/ctl ]] && break; sleep 0.1; done
    fi
    ip netns exec "$ns_s" wirefilter -v "$work/switch:tap://ts" -d "$1" -b $rate \
        <"$work/wire.in" >"$work/wire.log" 2>&1 &
    wire_pid=$!
    for _ in $(seq 50); do
        ip netns exec "$ns_c" ping -c 1 -W 1 $server_ip >/dev/null 2>&1 && return 0
    done
    echo "the link did not come up" >&2
    exit 1
}

port=21
{
    vsftpd_conf "$root" "$server_ip" "$port"
    printf 'pasv_min_port=30000\npasv_max_port=30199\nmax_per_ip=0\nmax_clients=0\n'
} >"$work/vsftpd.conf"
ip netns exec "$ns_s" /usr/sbin/vsftpd "$work/vsftpd.conf" &
vsftpd_pid=$!

inc() { ip netns exec "$ns_c" "$@"; }
url="ftp://$server_ip:$port"
export FTP_PASSWORD=$password
now() { date +%s%N; }
ms() { echo $((($2 - $1) / 1000000)); }

same_tree() {
    diff -r "$1" "$2" >/dev/null || { echo "$3: the copy differs from its source" >&2; exit 1; }
}

down() { # client N
    local target=$work/client/down-$1-$2 t0 t1
    rm -rf "$target"
    t0=$(now)
    case $1 in
        ftpcat) inc "$ftpcat" $server_ip $port "$user" get-tree /tree "$target" --parallel "$2" 2>/dev/null ;;
        lftp) inc lftp -u "$user,$password" -e "mirror --parallel=$2 /tree $target; quit" "$url" ;;
        window) mkdir -p "$target" && inc env QT_QPA_PLATFORM=offscreen FTP_SERVER=$server_ip \
            "$window" get-tree $port "$user" "$target" tree >/dev/null && mv "$target/tree" "$target.w" &&
            rmdir "$target" && mv "$target.w" "$target" ;;
    esac
    t1=$(now)
    same_tree "$root/tree" "$target" "$1 down at $2"
    rm -rf "$target"
    ms "$t0" "$t1"
}

up() { # client N
    local target=up-$1-$2 t0 t1
    rm -rf "${root:?}/$target"
    t0=$(now)
    case $1 in
        ftpcat) inc "$ftpcat" $server_ip $port "$user" put-tree "$work/client/source" "/$target" --parallel "$2" 2>/dev/null ;;
        lftp) inc lftp -u "$user,$password" -e "mirror -R --parallel=$2 $work/client/source /$target; quit" "$url" ;;
        window) mkdir -p "$root/up" && chmod 777 "$root/up" &&
            inc env QT_QPA_PLATFORM=offscreen FTP_SERVER=$server_ip \
            "$window" put-tree $port "$user" "$work/client" source >/dev/null &&
            mv "$root/up/source" "$root/$target" ;;
    esac
    t1=$(now)
    same_tree "$work/client/source" "$root/$target" "$1 up at $2"
    rm -rf "${root:?}/$target"
    ms "$t0" "$t1"
}

stats() { # median, min-max of the numbers given, in seconds
    tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {
        printf "%6.1f s (%.1f-%.1f)", a[int((NR+1)/2)]/1000, a[1]/1000, a[NR]/1000 }'
}
median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

declare -A delay=([1]=LR1 [20]=10)
for rtt in ${BENCH_RTTS:-1 20}; do
    link_up "${delay[$rtt]}"
    measured=$(inc ping -c 10 -i 0.2 -q $server_ip | awk -F/ '/rtt/ {print $5}')
    declare -A results=()
    for i in $(seq "$runs"); do
        for n in ${BENCH_PARALLEL:-1 2 4}; do
            # The two clients take turns at going first.
            order="ftpcat lftp"
            ((i % 2 == 0)) && order="lftp ftpcat"
            for way in down up; do
                for client in $order; do
                    results[$way-$client-$n]+="$($way "$client" "$n") "
                done
                if [[ $n == 2 && -x $window ]]; then
                    results[$way-window-$n]+="$($way window "$n") "
                fi
            done
        done
    done
    echo
    echo "100 Mbit/s, ${rtt} ms round trip (ping, idle: $measured ms); 1,000 x 4 KiB + 20 x 1 MiB" \
        "in 10 folders, tmpfs both sides; median (min-max) of $runs"
    printf '%-10s %-26s %-26s %s\n' "" "ftpcat" "lftp mirror" "ftpcat / lftp"
    for n in ${BENCH_PARALLEL:-1 2 4}; do
        for way in down up; do
            f=${results[$way-ftpcat-$n]}
            l=${results[$way-lftp-$n]}
            printf '%-10s %-26s %-26s %s\n' "$way N=$n" "$(echo $f | stats)" "$(echo $l | stats)" \
                "$(awk -v f="$(echo $f | median)" -v l="$(echo $l | median)" 'BEGIN { printf "%.2fx", f/l }')"
            w=${results[$way-window-$n]:-}
            if [[ -n $w ]]; then
                printf '%-10s %-26s %s\n' "  window" "$(echo $w | stats)" \
                    "$(awk -v w="$(echo $w | median)" -v f="$(echo $f | median)" 'BEGIN { printf "window / ftpcat %.2fx", w/f }')"
            fi
        done
    done
done
