#!/usr/bin/env bash
# vxu-ctk rootless on a private copy of /usr/bin (an overlay in a private mount namespace): the
# first run keeps the real client as s<name> and puts vxu-docker in its place, a second run never
# touches the kept client, podman works the same, and an invalid runtime, a missing vxu-docker, a
# missing client and a non-root user fail. The real /usr/bin is checked to be unchanged.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_require_root
e2e_require "unshare" command -v unshare
e2e_require "setpriv" command -v setpriv
e2e_require "overlayfs" grep -qw overlay /proc/filesystems

names=(docker sdocker podman spodman containerd scontainerd vxu-docker)
snapshot() {
  local name
  for name in "${names[@]}"; do
    if [[ -e /usr/bin/$name || -L /usr/bin/$name ]]; then
      stat -c '%n %i %s %Y %a' "/usr/bin/$name"
    else
      echo "/usr/bin/$name absent"
    fi
  done
}

if [[ "${1:-}" != inside ]]; then
  before=$(snapshot)
  status=0
  OUTER_MOUNT_NS=$(readlink /proc/self/ns/mnt) unshare --mount --propagation private \
    bash "${BASH_SOURCE[0]}" inside || status=$?
  assert_eq "$before" "$(snapshot)" "the real /usr/bin"
  ((status == 0)) || exit "$status"
  echo "PASS: rootless"
  exit 0
fi

# From here on, only inside the private mount namespace.
[[ -n ${OUTER_MOUNT_NS:-} && $(readlink /proc/self/ns/mnt) != "$OUTER_MOUNT_NS" ]] ||
  fail "not in a private mount namespace"
ctk=$VXU_BIN/vxu-ctk
ovl=$E2E_TMP/overlay
# The real directory, read-only so that nothing (not even the removal of the temporary directory
# should the unmount fail) can change it through this second path.
real_bin=$E2E_TMP/real-bin
mkdir -p "$real_bin"
mount --bind /usr/bin "$real_bin"
mount -o remount,bind,ro "$real_bin"
e2e_on_exit "umount -l /usr/bin; umount -l '$real_bin'"
[[ $(findmnt -n -o OPTIONS "$real_bin") == ro,* ]] || fail "the bind of the real /usr/bin is writable"

# A fresh private /usr/bin: the real one below, every change in an upper directory of ours. The
# previous one is detached lazily, since programs started from it may still hold it.
fresh_usr_bin() {
  if mountpoint -q /usr/bin; then umount -l /usr/bin; fi
  rm -rf "$ovl"
  mkdir -p "$ovl/upper" "$ovl/work"
  mount -t overlay overlay -o "lowerdir=$real_bin,upperdir=$ovl/upper,workdir=$ovl/work" /usr/bin
  [[ $(findmnt -n -o FSTYPE /usr/bin) == overlay ]] || fail "no overlay on /usr/bin"
}
fake_client() {
  printf '#!/bin/sh\necho "real %s: $*"\n' "$1" >"/usr/bin/$1"
  chmod 0755 "/usr/bin/$1"
  cp "/usr/bin/$1" "$E2E_TMP/$1.client"
}
install_wrapper() { cp "$VXU_BIN/vxu-docker" /usr/bin/vxu-docker; }
same() { cmp -s "$1" "$2" || fail "$3: $1 differs from $2"; }
# rootless_fails MESSAGE ARGS...: status 1 and the message on standard error.
rootless_fails() {
  local want=$1 out status=0
  shift
  out=$("$@" 2>&1) || status=$?
  assert_eq 1 "$status" "status of $*"
  assert_contains "$out" "$want" "error of $*"
}

# First and second run.
fresh_usr_bin
fake_client docker
install_wrapper
out=$("$ctk" rootless 2>&1) || fail "first run failed: $out"
assert_eq "" "$out" "output of a successful run"
same /usr/bin/sdocker "$E2E_TMP/docker.client" "kept client"
same /usr/bin/docker "$VXU_BIN/vxu-docker" "installed wrapper"
assert_eq 755 "$(stat -c %a /usr/bin/docker)" "wrapper mode"
assert_eq "real docker: ps -a" "$(/usr/bin/docker ps -a)" "wrapper starts the kept client"

printf '#!/bin/sh\necho newer wrapper\n' >/usr/bin/vxu-docker
chmod 0755 /usr/bin/vxu-docker
"$ctk" rootless --runtime docker || fail "second run failed"
same /usr/bin/sdocker "$E2E_TMP/docker.client" "kept client after a second run"
same /usr/bin/docker /usr/bin/vxu-docker "wrapper after a second run"

# Podman: the machine's own client is kept.
fresh_usr_bin
install_wrapper
e2e_require "podman" test -x /usr/bin/podman
podman_sum=$(sha256sum </usr/bin/podman)
"$ctk" rootless -r podman || fail "podman run failed"
assert_eq "$podman_sum" "$(sha256sum </usr/bin/spodman)" "kept podman"
same /usr/bin/podman "$VXU_BIN/vxu-docker" "wrapper as podman"
[[ ! -e /usr/bin/sdocker ]] || fail "docker touched by a podman run"

# An invalid runtime changes nothing.
fresh_usr_bin
install_wrapper
rootless_fails "invalid runtime containerd" "$ctk" rootless -r containerd
assert_eq "vxu-docker" "$(ls "$ovl/upper")" "changes after an invalid runtime"

# Without /usr/bin/vxu-docker the client is moved away and the copy fails.
fresh_usr_bin
fake_client docker
rootless_fails "failed to copy vxu-docker to /usr/bin/docker: exit status 1" "$ctk" rootless
same /usr/bin/sdocker "$E2E_TMP/docker.client" "kept client without a wrapper"
[[ ! -e /usr/bin/docker ]] || fail "/usr/bin/docker left after a failed wrapper copy"

# Without a client there is nothing to keep: nothing is removed or installed.
fresh_usr_bin
install_wrapper
rootless_fails "failed to copy /usr/bin/docker to /usr/bin/sdocker: exit status 1" "$ctk" rootless
[[ ! -e /usr/bin/docker && ! -e /usr/bin/sdocker ]] || fail "files made without a client"

# Not root.
fresh_usr_bin
fake_client docker
install_wrapper
rootless_fails "Permission denied: Not running as root" \
  setpriv --reuid=65534 --regid=65534 --clear-groups "$ctk" rootless
same /usr/bin/docker "$E2E_TMP/docker.client" "client after a non-root run"
[[ ! -e /usr/bin/sdocker ]] || fail "kept client made by a non-root run"
