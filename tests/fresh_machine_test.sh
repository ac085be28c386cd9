#!/usr/bin/env bash
# Runs the README's two commands, exactly as written there, on a minimal Debian 12 built
# for the purpose, as a newcomer would: a fresh clone, git, CMake and g++ installed,
# nothing else. The first command runs as an ordinary user; so does the second, which must
# name the packages it lacks and stop; then the second runs as root, installs them and
# runs every test. Whatever a fresh machine lacks fails here.
# Usage: tests/fresh_machine_test.sh   (as root; needs mmdebstrap)
set -euo pipefail
project=$(realpath "$(dirname "$0")/..")

root=$(mktemp -d /var/tmp/plomtrix-fresh-XXXXXX)
cleanup() {
    for mount in dev/shm dev/pts dev proc; do
        mountpoint -q "$root/$mount" && umount -l "$root/$mount"
    done
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT

# The Debian registry as this machine reaches it: its apt sources and access settings.
sources=$(grep -l -s -E '^(deb |URIs:)' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
    /etc/apt/sources.list.d/*.sources || true)
apt_options=$(grep -l -s '^Acquire::' /etc/apt/apt.conf.d/* | sed 's/^/--aptopt=/' || true)
echo "Building a minimal Debian 12 root, then apt-get install git cmake g++ there"
mmdebstrap --quiet --mode=root --variant=minbase $apt_options bookworm "$root" $sources
cp /etc/resolv.conf "$root/etc/resolv.conf"
chroot "$root" apt-get update -qq
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq git cmake g++ >/dev/null
chroot "$root" useradd --create-home newcomer
git clone --quiet "$project" "$root/home/newcomer/plomtrix"
chroot "$root" chown -R newcomer: /home/newcomer/plomtrix

# The README's commands: its first two indented lines.
mapfile -t commands < <(sed -n 's/^    \(.*\)$/\1/p' "$project/README.md" | head -2)
in_root() {
    local user=$1 home=/home/newcomer
    shift
    [ "$user" = root ] && home=/root
    chroot --userspec="$user:$user" "$root" env -i HOME="$home" PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        LANG=C.UTF-8 bash -c "cd /home/newcomer/plomtrix && $*"
}

echo "As an ordinary user: ${commands[0]}"
in_root newcomer "${commands[0]}" >"$root/first.log" 2>&1 || { cat "$root/first.log"; exit 1; }
# What it wrote is the README's declaration: the decoder built beside it gives the README back.
in_root newcomer "build/release/Plomtrix-decode tolpurk_README.md.txt /tmp/README.back && cmp README.md /tmp/README.back"

echo "As an ordinary user: ${commands[1]}"
status=0
told=$(in_root newcomer "${commands[1]}" 2>&1) || status=$?
echo "$told"
[ "$status" -eq 1 ] && grep -q '^    apt-get install -y --no-install-recommends ' <<<"$told"

echo "As root: ${commands[1]}"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t tmpfs tmpfs "$root/dev/shm"
in_root root "${commands[1]}"
