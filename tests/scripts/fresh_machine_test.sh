#!/usr/bin/env bash
# Runs the README's two commands, exactly as written there, on minimal Debian roots built for
# the purpose, as a newcomer would: a fresh clone, only what the README says to install, and a
# login shell with the release's umask. On Debian 12 and on Debian 13, the first command runs
# as an ordinary user; then the README's install from source, its Debian package and its
# removal of the install, in that order, which must leave the package whole and the install
# gone; then the first command through sudo, which it refuses. On Debian 13 the second then runs
# as that user, who must be told which packages to install; as root in the user's clone,
# where it installs them and tests as the user; and as the user again, the whole run and an
# install of the user's own. Last, as root in a clone of root's own, the tests that need root.
# Whatever a fresh machine lacks fails here.
# Usage: tests/scripts/fresh_machine_test.sh   (as root; needs mmdebstrap)
set -euo pipefail
project=$(realpath "$(dirname "$0")/../..")

scratch=$(mktemp -d /var/tmp/plomtrix-fresh-XXXXXX)
roots=()
cleanup() {
    for root in "${roots[@]}"; do
        for mount in dev/shm dev/pts dev proc; do
            mountpoint -q "$root/$mount" && umount -l "$root/$mount"
        done
    done
    rm -rf --one-file-system "$scratch"
}
trap cleanup EXIT

# The README's commands: its first two indented lines; and the packages it says to install.
mapfile -t commands < <(sed -n 's/^    \(.*\)$/\1/p' "$project/README.md" | head -2)
needed=$(grep -o -m1 '`apt-get install [a-z0-9+. -]*`' "$project/README.md" | tr -d '`' | sed 's/^apt-get install //')
[ -n "$needed" ] || { echo "the README names no packages to install"; exit 1; }
# The indented lines of the README's first block after the line that holds TEXT, as many as
# COUNT says; the README changed without this test when they are not there.
readme_lines() {
    local text=$1 count=$2 lines
    lines=$(awk -v text="$text" 'found && /^    / { print substr($0, 5); block = 1; next }
                                 block { exit } index($0, text) { found = 1 }' "$project/README.md")
    [ "$(grep -c . <<<"$lines")" -eq "$count" ] || { echo "the README has not $count lines after \"$text\""; return 1; }
    echo "$lines"
}
mapfile -t install_lines < <(readme_lines '**From source**' 1)
mapfile -t package_lines < <(readme_lines '**The Debian package.**' 2)
mapfile -t removal_lines < <(readme_lines 'To remove the files' 2)
[ ${#install_lines[@]} -eq 1 ] && [ ${#package_lines[@]} -eq 2 ] && [ ${#removal_lines[@]} -eq 2 ]

# The Debian registry as this machine reaches it: its apt sources, for the release asked
# for, and its access settings.
apt_options=$(grep -l -s '^Acquire::' /etc/apt/apt.conf.d/* | sed 's/^/--aptopt=/' || true)
host_release=$(. /etc/os-release && echo "$VERSION_CODENAME")
make_root() {
    local release=$1 root=$scratch/$1 sources=()
    for file in $(grep -l -s -E '^(deb |URIs:)' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
        /etc/apt/sources.list.d/*.sources || true); do
        sources+=("$scratch/$release-$(basename "$file")")
        sed "s/\b$host_release\b/$release/g" "$file" > "${sources[-1]}"
    done
    echo "Building a minimal Debian $release root, then apt-get install --no-install-recommends $needed there"
    mmdebstrap --quiet --mode=root --variant=minbase $apt_options "$release" "$root" "${sources[@]}"
    roots+=("$root")
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    chroot "$root" apt-get update -qq
    chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $needed >/dev/null
    chroot "$root" useradd --create-home --shell /bin/bash newcomer
    git clone --quiet "$project" "$root/home/newcomer/plomtrix"
    chroot "$root" chown -R newcomer: /home/newcomer/plomtrix
}
# Runs a command in ROOT as USER, from DIRECTORY; shows its output only when it fails.
quietly_in_root() {
    in_root "$@" >"$scratch/step.log" 2>&1 || { tail -150 "$scratch/step.log"; return 1; }
}
# The umask a user's login gets on each release: Debian 13 gives 0002 (a group of one's own
# may write), Debian 12 0022; root's is 0022 on both.
declare -A login_umask=([bookworm]=0022 [trixie]=0002)
# Runs a command in ROOT as USER, from DIRECTORY, in a login shell with the release's umask,
# as the user would in a terminal.
in_root() {
    local root=$1 user=$2 directory=$3 mask=0022
    shift 3
    [ "$user" = root ] || mask=${login_umask[$(basename "$root")]}
    chroot "$root" runuser -l "$user" -c "umask $mask && export LANG=C.UTF-8 && cd $directory && $*"
}
clone=/home/newcomer/plomtrix

for release in bookworm trixie; do
    make_root $release
    root=$scratch/$release
    echo "Debian $release, as an ordinary user: ${commands[0]}"
    start=$SECONDS
    quietly_in_root "$root" newcomer $clone "${commands[0]}"
    echo "      -> status 0 in $((SECONDS - start)) s"
    # What it wrote is the README's declaration: the decoder built beside it gives the README back.
    in_root "$root" newcomer $clone "build/release/Plomtrix-decode tolpurk_README.md.txt /tmp/README.back && cmp README.md /tmp/README.back"
    # The README's lines in their order: an install of the user's own, the package made and
    # installed, the user's install removed; the package must stay whole, the install go.
    echo "Debian $release, as the README has it: ${install_lines[0]}; the package; the removal of that install"
    quietly_in_root "$root" newcomer $clone "${install_lines[0]}"
    quietly_in_root "$root" newcomer $clone "${package_lines[0]}"
    quietly_in_root "$root" root $clone "DEBIAN_FRONTEND=noninteractive ${package_lines[1]} </dev/null"
    quietly_in_root "$root" newcomer $clone "${removal_lines[0]} && ${removal_lines[1]} && [ ! -e ~/.local ]"
    quietly_in_root "$root" root $clone "dpkg -V plomtrix && [ -z \"\$(dpkg -V plomtrix)\" ] && cd \$(mktemp -d) && printf ABC > abc.bin && Plomtrix abc.bin && Plomtrix-decode tolpurk_abc.bin.txt abc.back && cmp abc.bin abc.back && dpkg -r plomtrix && [ ! -e /usr/bin/Plomtrix ]"
    echo "Debian $release, the first command through sudo: refused, and nothing of root's left in the clone"
    status=0
    in_root "$root" root $clone "SUDO_USER=newcomer ${commands[0]}" >"$scratch/step.log" 2>&1 || status=$?
    [ "$status" -ne 0 ] && grep -q 'disabled configure preset' "$scratch/step.log" ||
        { cat "$scratch/step.log"; exit 1; }
    [ -z "$(find "$root$clone" -user root | head -1)" ] || { echo "root left files in the user's clone"; exit 1; }
done

# Debian 13: the whole test command.
release=trixie root=$scratch/trixie
echo "Debian $release, as an ordinary user: ${commands[1]}"
status=0
told=$(in_root "$root" newcomer $clone "${commands[1]}" 2>&1) || status=$?
echo "$told"
[ "$status" -eq 1 ] && grep -q '^    apt-get install -y --no-install-recommends ' <<<"$told"

mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t tmpfs tmpfs "$root/dev/shm"
echo "Debian $release, as root in the user's clone: ${commands[1]}"
start=$SECONDS
in_root "$root" root $clone "${commands[1]}"
echo "      -> status 0 in $((SECONDS - start)) s"
owned_by_root=$(find "$root$clone" -user root | head -5)
[ -z "$owned_by_root" ] || { echo "root left files in the user's clone:"; echo "$owned_by_root"; exit 1; }

echo "Debian $release, as the user again, umask $(in_root "$root" newcomer /tmp umask): ${commands[1]}, then cmake --install build/release --prefix ~/.local"
quietly_in_root "$root" newcomer $clone "${commands[1]} && cmake --install build/release --prefix ~/.local"
in_root "$root" newcomer /tmp "cd \$(mktemp -d) && printf ABC > abc.bin && ~/.local/bin/Plomtrix abc.bin && ~/.local/bin/Plomtrix-decode tolpurk_abc.bin.txt abc.back && cmp abc.bin abc.back"
echo "      -> status 0"

echo "Debian $release, as root in a clone of root's own: the tests that need root"
git clone --quiet "$project" "$root/root/plomtrix"
quietly_in_root "$root" root /root/plomtrix "cmake --workflow --preset test"
echo "      -> status 0"
