#!/usr/bin/env bash
# Runs a command in a root of another Debian release: made once with debootstrap, from the archive
# the system's apt already uses, and reused afterwards. The project's tree is inside at the same
# path, with a build folder of the root's own over its build/. Everything runs in a mount
# namespace of its own, so that no mount reaches the host and all of them go with the run; what
# runs in the root runs in a PID namespace of its own, which the kernel empties when the run ends,
# on failure and on a signal too. Needs root: anyone else runs it through sudo. What signing
# Windows packages needs is carried in where it is given (GLYPHWRIGHT_SIGN_PFX, an absolute path,
# GLYPHWRIGHT_SIGN_PASSWORD, GLYPHWRIGHT_SIGN_TIMESTAMP): the certificate read-only, the password
# through a file of the run's own, never on a command line.
# Usage: scripts/debian-root.sh RELEASE COMMAND [ARGUMENT...]
#   e.g. scripts/debian-root.sh trixie scripts/test.sh default
set -euo pipefail
tree=$(cd "$(dirname "$0")/.." && pwd)
if [[ $# -lt 2 ]]; then
    echo "usage: $0 RELEASE COMMAND [ARGUMENT...]" >&2
    exit 2
fi
if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null; then
        echo "$0: making and entering a Debian root needs root or sudo" >&2
        exit 1
    fi
    # sudo would drop CI, the cache's place and what signing needs, which the run needs; kept,
    # they stay off its command line, where every user could read the password.
    exec sudo --preserve-env=CI,GLYPHWRIGHT_CACHE,GLYPHWRIGHT_SIGN_PFX,GLYPHWRIGHT_SIGN_PASSWORD,\
GLYPHWRIGHT_SIGN_TIMESTAMP "$0" "$@"
fi
if [[ -z ${GLYPHWRIGHT_MOUNT_NAMESPACE:-} ]]; then
    GLYPHWRIGHT_MOUNT_NAMESPACE=1 exec unshare --mount --propagation private "$0" "$@"
fi
release=$1
shift
# As the kernel names it, so that it matches what /proc says of mounts.
cache=$(realpath -m "$("$tree/scripts/cache-dir.sh")")
target=$cache/debian-$release
mkdir -p "$cache"

work=
# The process that runs a command in a PID namespace of its own, while it runs.
namespace=
# Runs a command in a PID namespace of its own, in the background: when the namespace's first
# process ends, the kernel ends every other one in it. Options of unshare's may come first.
in_namespace() {
    unshare --pid --fork --kill-child "$@" &
    namespace=$!
}
# Waits for the namespace's command; its exit status.
wait_namespace() {
    local status=0
    wait "$namespace" || status=$?
    namespace=
    return "$status"
}
# What it says of its own goes to standard error: standard output is the command's.
make_root() {
    "$tree/scripts/deps.sh" debian-root >&2
    # The archive that the system takes its own release from.
    local suite archive
    # shellcheck source=/dev/null
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    # shellcheck disable=SC2016 # apt's own placeholders, not the shell's
    archive=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' |
              awk -v suite="$suite" '$2 == suite { print $1; exit }')
    if [[ -z $archive ]]; then
        echo "$0: no archive of $suite among the system's apt sources" >&2
        exit 1
    fi
    echo "Making a Debian $release root from $archive in $target (once; later runs reuse it)" >&2
    work=$(mktemp -d "$cache/.debian-$release.XXXXXX")
    in_namespace debootstrap --variant=minbase --components=main \
        --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
        "$release" "$work/root" "$archive" > "$work/debootstrap.log" 2>&1 9>&-
    wait_namespace || { tail -n 20 "$work/debootstrap.log" >&2; exit 1; }
    # Package scripts start no services in the root.
    printf '#!/bin/sh\nexit 101\n' > "$work/root/usr/sbin/policy-rc.d"
    chmod +x "$work/root/usr/sbin/policy-rc.d"
    mv "$work/root" "$target"
}

locked=false
# shellcheck disable=SC2317 # run by the trap
clean_up() {
    # What is in the root belongs to whichever run holds the lock.
    $locked || return 0
    # unshare waits for its child, which the kernel outlives only once the namespace is empty.
    if [[ -n $namespace ]]; then
        pkill -KILL --parent "$namespace" || true
        wait_namespace || true
    fi
    # The mounts go with the namespace; undone here, they let the work folder be removed.
    local where
    while read -r where; do
        printf -v where '%b' "$where"  # /proc/mounts writes a blank as \040
        umount --lazy "$where" 2>/dev/null || true
    done < <(awk -v target="$target" -v work="${work:-/nonexistent}" \
                 'index($2, target) == 1 || index($2, work) == 1 { print $2 }' /proc/self/mounts |
             sort -r)
    [[ -z $work ]] || rm -rf --one-file-system "$work"
}
trap clean_up EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# One run at a time makes the root or works in it; a second waits for the first. The wait is in
# the background, so that a signal stops it at once.
exec 9>"$cache/.debian-$release.lock"
flock 9 &
wait $!
locked=true
rm -rf --one-file-system "$cache/.debian-$release".*/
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
mkdir -p "$build"
# The mount point in the tree belongs to the tree's owner, who builds there too.
[[ -d $tree/build ]] || install -d -o "$(stat -c %u "$tree")" -g "$(stat -c %g "$tree")" \
                                 "$tree/build"
mount_at /sys -t sysfs sysfs
mount_at /dev --bind /dev
mount_at /dev/pts --bind /dev/pts
mount_at /dev/shm -t tmpfs tmpfs
mount_at /tmp -t tmpfs tmpfs
mount_at "$tree" --bind "$tree"
mount_at "$tree/build" --bind "$build"
# The run's /tmp, which no other process reaches, holds the certificate and the password.
signing=()
if [[ -n ${GLYPHWRIGHT_SIGN_PFX:-} ]]; then
    if [[ $GLYPHWRIGHT_SIGN_PFX != /* ]]; then
        echo "$0: GLYPHWRIGHT_SIGN_PFX must be an absolute path: $GLYPHWRIGHT_SIGN_PFX" >&2
        exit 1
    fi
    touch "$target/tmp/signer.pfx"
    mount --bind -o ro "$GLYPHWRIGHT_SIGN_PFX" "$target/tmp/signer.pfx"
    (umask 077 && printf '%s' "${GLYPHWRIGHT_SIGN_PASSWORD:-}" > "$target/tmp/signer.password")
    signing=(GLYPHWRIGHT_SIGN_PFX=/tmp/signer.pfx)
    [[ -z ${GLYPHWRIGHT_SIGN_TIMESTAMP:-} ]] ||
        signing+=(GLYPHWRIGHT_SIGN_TIMESTAMP="$GLYPHWRIGHT_SIGN_TIMESTAMP")
fi

# In the background, so that a signal is taken at once rather than when the command ends. Its
# /proc is its PID namespace's, so that what runs there finds itself in it. No byte-code caches:
# the tree is the host's. The password goes from its file into the environment; the file goes.
# shellcheck disable=SC2016 # the inner shell's own arguments
in_namespace --mount-proc="$target/proc" chroot "$target" \
    /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
    GLYPHWRIGHT_DEBIAN_ROOT="$release" PYTHONDONTWRITEBYTECODE=1 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin ${CI:+CI="$CI"} \
    "${signing[@]}" /bin/bash -c '
        if [[ -e /tmp/signer.password ]]; then
            IFS= read -r -d "" GLYPHWRIGHT_SIGN_PASSWORD < /tmp/signer.password || true
            export GLYPHWRIGHT_SIGN_PASSWORD
            rm /tmp/signer.password
        fi
        cd "$1" && shift && exec "$@"' - "$tree" "$@" 9>&-
status=0
wait_namespace || status=$?
exit "$status"
