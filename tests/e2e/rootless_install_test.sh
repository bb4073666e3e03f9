#!/usr/bin/env bash
# vxu-ctk rootless on a private copy of /usr/bin (an overlay in a private mount namespace): the
# first run keeps the real client as s<name> and puts vxu-docker in its place, a second run never
# touches the kept client, podman works the same, and an invalid runtime, a missing vxu-docker, a
# missing client and a non-root user fail; without the wrapper, or when copying it fails, the host
# keeps its client. A client that a package ships (the machine's podman, and docker when it has
# one) is diverted by dpkg-divert to the kept name, and --undo puts it back and removes the
# diversion; dpkg's database is an overlay of its own too. The machine may have its own docker: the overlay shows it, and the cases that
# need a client of ours or none at all replace or hide it there. The real /usr/bin is checked to be
# unchanged.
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
  e2e_require "dpkg-divert" command -v dpkg-divert
  before=$(snapshot; sha256sum /var/lib/dpkg/diversions)
  status=0
  OUTER_MOUNT_NS=$(readlink /proc/self/ns/mnt) unshare --mount --propagation private \
    bash "${BASH_SOURCE[0]}" inside || status=$?
  assert_eq "$before" "$(snapshot; sha256sum /var/lib/dpkg/diversions)" "the real /usr/bin and dpkg's diversions"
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

real_dpkg=$E2E_TMP/real-dpkg
mkdir -p "$real_dpkg"
mount --bind /var/lib/dpkg "$real_dpkg"
mount -o remount,bind,ro "$real_dpkg"
e2e_on_exit "umount -l /var/lib/dpkg; umount -l '$real_dpkg'"

# A fresh private /usr/bin and dpkg database: the real ones below, every change in an upper
# directory of ours. The previous ones are detached lazily, since programs started from them may
# still hold them. With "keep-client" the machine's own docker client, if it has one, stays visible.
fresh_usr_bin() {
  if mountpoint -q /usr/bin; then umount -l /usr/bin; fi
  if mountpoint -q /var/lib/dpkg; then umount -l /var/lib/dpkg; fi
  rm -rf "$ovl"
  mkdir -p "$ovl/upper" "$ovl/work" "$ovl/dpkg-upper" "$ovl/dpkg-work"
  mount -t overlay overlay -o "lowerdir=$real_bin,upperdir=$ovl/upper,workdir=$ovl/work" /usr/bin
  [[ $(findmnt -n -o FSTYPE /usr/bin) == overlay ]] || fail "no overlay on /usr/bin"
  mount -t overlay overlay \
    -o "lowerdir=$real_dpkg,upperdir=$ovl/dpkg-upper,workdir=$ovl/dpkg-work" /var/lib/dpkg
  rm -f /usr/bin/vxu-docker /usr/bin/sdocker
  # Otherwise every case starts without a docker client, whether the machine has one or not.
  [[ ${1:-} == keep-client ]] || rm -f /usr/bin/docker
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

# --undo puts the kept client back; with nothing kept it fails and changes nothing.
"$ctk" rootless --undo || fail "undo failed"
same /usr/bin/docker "$E2E_TMP/docker.client" "client after --undo"
[[ ! -e /usr/bin/sdocker ]] || fail "/usr/bin/sdocker left after --undo"
rootless_fails "nothing to undo: /usr/bin/sdocker does not exist" "$ctk" rootless --undo
same /usr/bin/docker "$E2E_TMP/docker.client" "client after a second --undo"

# Podman: the machine's own client, which its package ships, is diverted to the kept name, so
# that an upgrade of the package installs the new client there; --undo removes the diversion.
fresh_usr_bin
install_wrapper
e2e_require "podman" test -x /usr/bin/podman
dpkg-query --search /usr/bin/podman >/dev/null 2>&1 || fail "no package ships /usr/bin/podman"
podman_sum=$(sha256sum </usr/bin/podman)
"$ctk" rootless -r podman || fail "podman run failed"
assert_eq "$podman_sum" "$(sha256sum </usr/bin/spodman)" "kept podman"
same /usr/bin/podman "$VXU_BIN/vxu-docker" "wrapper as podman"
[[ ! -e /usr/bin/sdocker ]] || fail "docker touched by a podman run"
assert_eq /usr/bin/spodman "$(dpkg-divert --truename /usr/bin/podman)" "podman's diversion"
assert_contains "$(dpkg-divert --list /usr/bin/podman)" "local diversion of /usr/bin/podman to /usr/bin/spodman"
"$ctk" rootless -r podman || fail "second podman run failed"
assert_eq "$podman_sum" "$(sha256sum </usr/bin/spodman)" "kept podman after a second run"
"$ctk" rootless -r podman --undo || fail "podman undo failed"
assert_eq "$podman_sum" "$(sha256sum </usr/bin/podman)" "podman after --undo"
[[ ! -e /usr/bin/spodman ]] || fail "/usr/bin/spodman left after --undo"
assert_eq "" "$(dpkg-divert --list /usr/bin/podman)" "podman's diversion after --undo"

# A client kept by a run without a diversion stays the real one when the diversion is added.
fresh_usr_bin
install_wrapper
cp /usr/bin/podman /usr/bin/spodman
cp /usr/bin/vxu-docker /usr/bin/podman
"$ctk" rootless -r podman || fail "podman run over an older one failed"
assert_eq "$podman_sum" "$(sha256sum </usr/bin/spodman)" "kept podman of an older run"
same /usr/bin/podman "$VXU_BIN/vxu-docker" "wrapper over an older run"
assert_eq /usr/bin/spodman "$(dpkg-divert --truename /usr/bin/podman)" "diversion over an older run"

# A diversion of someone else's is left alone.
fresh_usr_bin
install_wrapper
dpkg-divert --local --no-rename --divert /usr/bin/podman.distrib --add /usr/bin/podman >/dev/null
rootless_fails "/usr/bin/podman is diverted to /usr/bin/podman.distrib: the wrapper would not take its place" \
  "$ctk" rootless -r podman
assert_eq "$podman_sum" "$(sha256sum </usr/bin/podman)" "podman diverted by someone else"

# An invalid runtime changes nothing.
fresh_usr_bin
install_wrapper
before=$(ls -l "$ovl/upper")
rootless_fails "invalid runtime containerd" "$ctk" rootless -r containerd
assert_eq "$before" "$(ls -l "$ovl/upper")" "changes after an invalid runtime"

# Without /usr/bin/vxu-docker nothing changes: the client stays, no copy of it is made.
fresh_usr_bin
fake_client docker
rootless_fails "failed to copy vxu-docker to /usr/bin/docker: " "$ctk" rootless
same /usr/bin/docker "$E2E_TMP/docker.client" "client without a wrapper"
rootless_fails "failed to copy vxu-docker to /usr/bin/docker: stat /usr/bin/vxu-docker: No such file or directory" \
  "$ctk" rootless
[[ ! -e /usr/bin/sdocker ]] || fail "/usr/bin/sdocker made without a wrapper"
assert_eq "docker" "$(ls "$ovl/upper")" "changes without a wrapper"

# The same with the machine's own client, when it has one.
if [[ -e $real_bin/docker ]]; then
  fresh_usr_bin keep-client
  docker_sum=$(sha256sum </usr/bin/docker)
  rootless_fails "failed to copy vxu-docker to /usr/bin/docker: stat /usr/bin/vxu-docker" "$ctk" rootless
  assert_eq "$docker_sum" "$(sha256sum </usr/bin/docker)" "the machine's client without a wrapper"
  [[ ! -e /usr/bin/sdocker ]] || fail "/usr/bin/sdocker made without a wrapper"
fi

# A wrapper that cannot be copied all the same (a cp that refuses it): the real client is put back.
fresh_usr_bin
fake_client docker
install_wrapper
mkdir -p "$E2E_TMP/failing-cp"
cat >"$E2E_TMP/failing-cp/cp" <<'SH'
#!/bin/sh
[ "$1" != /usr/bin/vxu-docker ] || { echo "cp: refused" >&2; exit 1; }
exec /bin/cp "$@"
SH
chmod 755 "$E2E_TMP/failing-cp/cp"
rootless_fails "failed to copy vxu-docker to /usr/bin/docker: exit status 1" \
  env PATH="$E2E_TMP/failing-cp:$PATH" "$ctk" rootless
same /usr/bin/docker "$E2E_TMP/docker.client" "client put back after a failed wrapper copy"
if dpkg-query --search /usr/bin/docker >/dev/null 2>&1; then
  # Kept by a diversion, which is taken back.
  assert_eq "" "$(dpkg-divert --list /usr/bin/docker)" "diversion after a failed wrapper copy"
  [[ ! -e /usr/bin/sdocker ]] || fail "/usr/bin/sdocker left after a failed wrapper copy"
else
  same /usr/bin/sdocker "$E2E_TMP/docker.client" "kept client after a failed wrapper copy"
fi
assert_eq 755 "$(stat -c %a /usr/bin/docker)" "mode of the client put back"

# Without a client there is nothing to keep: nothing is removed or installed.
fresh_usr_bin
rm -f /usr/bin/docker
install_wrapper
# (copied, or diverted when a package ships /usr/bin/docker)
rootless_fails " /usr/bin/docker to /usr/bin/sdocker: " "$ctk" rootless
[[ ! -e /usr/bin/docker && ! -e /usr/bin/sdocker ]] || fail "files made without a client"

# Not root.
fresh_usr_bin
fake_client docker
install_wrapper
rootless_fails "Permission denied: Not running as root" \
  setpriv --reuid=65534 --regid=65534 --clear-groups "$ctk" rootless
same /usr/bin/docker "$E2E_TMP/docker.client" "client after a non-root run"
[[ ! -e /usr/bin/sdocker ]] || fail "kept client made by a non-root run"
