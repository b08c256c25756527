#!/usr/bin/env bash
# Runs a command in a root of another Debian release: made once with debootstrap, from the archive
# the system's apt already uses, and reused afterwards. The project's tree is inside at the same
# path, with a build folder of the root's own over its build/. The mounts are made for the command
# and undone after it, and every process left in the root is ended, on failure and on a signal
# too. Needs root.
# Usage: scripts/debian-root.sh RELEASE COMMAND [ARGUMENT...]
#   e.g. scripts/debian-root.sh trixie scripts/test.sh default
set -euo pipefail
tree=$(cd "$(dirname "$0")/.." && pwd)
if [[ $# -lt 2 ]]; then
    echo "usage: $0 RELEASE COMMAND [ARGUMENT...]" >&2
    exit 2
fi
release=$1
shift
if [[ $(id -u) -ne 0 ]]; then
    echo "$0: making and entering a Debian root needs root" >&2
    exit 1
fi
cache=$("$tree/scripts/cache-dir.sh")
target=$cache/debian-$release
mkdir -p "$cache"

work=
make_root() {
    "$tree/scripts/deps.sh" debian-root
    # The archive that the system takes its own release from.
    local suite archive
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    archive=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' |
              awk -v suite="$suite" '$2 == suite { print $1; exit }')
    if [[ -z $archive ]]; then
        echo "$0: no archive of $suite among the system's apt sources" >&2
        exit 1
    fi
    echo "Making a Debian $release root from $archive in $target (once; later runs reuse it)"
    work=$(mktemp -d "$cache/.debian-$release.XXXXXX")
    debootstrap --variant=minbase --components=main \
        --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
        "$release" "$work/root" "$archive" > "$work/debootstrap.log" 2>&1 &
    wait $! || { tail -n 20 "$work/debootstrap.log" >&2; exit 1; }
    # Package scripts start no services in the root.
    printf '#!/bin/sh\nexit 101\n' > "$work/root/usr/sbin/policy-rc.d"
    chmod +x "$work/root/usr/sbin/policy-rc.d"
    mv "$work/root" "$target"
}

under_roots() {  # whether a path lies in the root or in one being made
    [[ $1 == "$target" || $1 == "$target"/* || $1 == "$cache/.debian-$release."* ]]
}

inside() {  # the processes that run in the root or in one being made
    local process
    for process in /proc/[0-9]*; do
        under_roots "$(readlink "$process/root" 2>/dev/null)" && echo "${process#/proc/}"
    done
    return 0
}

locked=false
clean_up() {
    # What is in the root belongs to whichever run holds the lock.
    $locked || return 0
    local signal left where
    for signal in TERM KILL; do
        left=$(inside)
        [[ -z $left ]] && break
        # shellcheck disable=SC2086
        kill -s "$signal" $left 2>/dev/null || true
        for _ in $(seq 50); do
            [[ -z $(inside) ]] && break
            sleep 0.1
        done
    done
    # Every mount there, the deepest first: ours, and any that debootstrap left when stopped.
    while read -r where; do
        umount "$where" 2>/dev/null || umount --lazy "$where"
    done < <(awk '{ print $2 }' /proc/mounts | while read -r where; do
                 under_roots "$where" && echo "$where"
             done | sort -r)
    [[ -z $work ]] || rm -rf "$work"
}
trap clean_up EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# One run at a time makes the root or works in it; a second waits for the first.
exec 9>"$cache/.debian-$release.lock"
flock 9
locked=true
rm -rf "$cache/.debian-$release".*/
[[ -d $target ]] || make_root

mount_at() {  # WHERE (inside the root), then mount's own arguments
    local where=$target$1
    shift
    mkdir -p "$where"
    mount "$@" "$where"
}

cp /etc/resolv.conf "$target/etc/resolv.conf"
# A build folder of the root's own for each tree, so that the host's builds stay as they are;
# those of trees that are gone are removed.
builds=$target/root/builds
mkdir -p "$builds"
for kept in "$builds"/*.tree; do
    [[ -e $kept && ! -d $(cat "$kept") ]] && rm -rf "${kept%.tree}" "$kept"
done
build=$builds/$(printf '%s' "$tree" | sha256sum | cut -c1-16)
printf '%s' "$tree" > "$build.tree"
mkdir -p "$build" "$tree/build"
mount_at /proc -t proc proc
mount_at /sys -t sysfs sysfs
mount_at /dev --bind /dev
mount_at /dev/pts --bind /dev/pts
mount_at /dev/shm -t tmpfs tmpfs
mount_at /tmp -t tmpfs tmpfs
mount_at "$tree" --bind "$tree"
mount_at "$tree/build" --bind "$build"

# In the background, so that a signal is taken at once rather than when the command ends.
chroot "$target" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
    GLYPHWRIGHT_DEBIAN_ROOT="$release" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin ${CI:+CI="$CI"} \
    /bin/bash -c 'cd "$1" && shift && exec "$@"' - "$tree" "$@" &
status=0
wait $! || status=$?
exit "$status"
