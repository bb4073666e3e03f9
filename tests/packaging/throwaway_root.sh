# A throwaway root for installing packages: an overlay of the machine's own root file system in
# private mount, PID, network, UTS and IPC namespaces. dpkg, the maintainer scripts and their tools
# are the machine's and the package's dependencies are met for real, but every write lands in a
# temporary upper layer, which is then exactly what the packages left behind. Nothing of the
# machine changes, and nothing started in the root reaches the machine's network.
#
# Its first process is systemd, booted to basic.target, where the machine can boot it: then the
# maintainer scripts start, stop and enable units for real. Elsewhere it is a process that only
# waits, and the scripts see a host without systemd. Source it after lib.sh.
#
#   root_start LAYERS MOUNT-DIR   # the root; MOUNT-DIR is bind-mounted at /mnt in it
#   in_root COMMAND...            # COMMAND in the root
#   in_root_namespace COMMAND...  # COMMAND in the root's mount namespace, outside the root, which
#                                 # sees the layers as LAYERS/upper and LAYERS/root
#   ROOT_BOOTED                   # 1 when systemd runs in the root

ROOT_INIT_PID=""
ROOT_BOOTED=0

# The process that the namespaces' first process forked into, once it is there.
root_wait_init() {
  local launcher=$1 _
  for _ in $(seq 100); do
    ROOT_INIT_PID=$(cat "/proc/$launcher/task/$launcher/children" 2>/dev/null || true)
    ROOT_INIT_PID=${ROOT_INIT_PID%% *}
    [[ -n $ROOT_INIT_PID ]] && return
    sleep 0.1
  done
  fail "the throwaway root did not start"
}

# root_launch LAYERS MOUNT-DIR CGROUP INIT...: the namespaces, the overlay and INIT as their first
# process, in CGROUP (below the machine's systemd and unified hierarchies) when one is given.
root_launch() {
  local layers=$1 mnt=$2 cgroup=$3
  shift 3
  unshare --mount --propagation private --pid --fork --net --uts --ipc bash -euo pipefail -c '
    layers=$1 mnt=$2 cgroup=$3
    shift 3
    mount -t tmpfs tmpfs "$layers"
    mkdir -p "$layers/upper" "$layers/work" "$layers/root"
    mount -t overlay overlay -o "lowerdir=/,upperdir=$layers/upper,workdir=$layers/work" \
      "$layers/root"
    root=$layers/root
    # /run and /tmp are tmpfs on a host.
    mount -t tmpfs tmpfs "$root/run"
    mount -t tmpfs tmpfs "$root/tmp"
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount --bind "$mnt" "$root/mnt"
    if [[ -n $cgroup ]]; then
      for hierarchy in /sys/fs/cgroup/systemd /sys/fs/cgroup/unified /sys/fs/cgroup; do
        [[ -f $hierarchy/cgroup.procs && -d $hierarchy/$cgroup ]] &&
          echo $$ >"$hierarchy/$cgroup/cgroup.procs"
      done
    fi
    exec chroot "$root" "$@"' _ "$layers" "$mnt" "$cgroup" "$@" &
  root_wait_init $!
}

root_stop() {
  [[ -n $ROOT_INIT_PID ]] || return 0
  local _
  if [[ $ROOT_BOOTED == 1 ]]; then in_root systemctl poweroff >/dev/null 2>&1 || true; fi
  for _ in $(seq 100); do
    [[ -e /proc/$ROOT_INIT_PID ]] || break
    sleep 0.1
  done
  # The first process of a PID namespace takes every other one with it.
  kill -KILL "$ROOT_INIT_PID" 2>/dev/null || true
  while [[ -e /proc/$ROOT_INIT_PID ]]; do sleep 0.1; done
  ROOT_INIT_PID=""
}

# The cgroups that systemd made below CGROUP, deepest first.
root_remove_cgroups() {
  local cgroup=$1 hierarchy
  for hierarchy in /sys/fs/cgroup/systemd /sys/fs/cgroup/unified /sys/fs/cgroup; do
    [[ -d $hierarchy/$cgroup ]] && find "$hierarchy/$cgroup" -depth -type d -exec rmdir {} \;
  done
  return 0
}

root_start() {
  local layers=$1 mnt=$2 cgroup=vxu-package-test-$$ hierarchy made=""
  mkdir -p "$layers"
  for hierarchy in /sys/fs/cgroup/systemd /sys/fs/cgroup/unified /sys/fs/cgroup; do
    [[ -f $hierarchy/cgroup.procs ]] && mkdir -p "$hierarchy/$cgroup" 2>/dev/null && made=1
  done
  if [[ -x /lib/systemd/systemd && -n $made ]]; then
    e2e_on_exit "root_remove_cgroups '$cgroup'"
    e2e_on_exit "root_stop"
    root_launch "$layers" "$mnt" "$cgroup" \
      env container=vxu-package-test /lib/systemd/systemd --unit=basic.target
    ROOT_BOOTED=1
    if timeout 120 bash -c 'until [[ $(nsenter -t "$1" -m -p -r -w systemctl is-system-running \
        2>/dev/null) =~ ^(running|degraded)$ ]]; do sleep 0.2; done' _ "$ROOT_INIT_PID"; then
      return
    fi
    root_stop
    ROOT_BOOTED=0
    root_remove_cgroups "$cgroup"
  fi
  if [[ -n ${CI:-} ]]; then fail "systemd could not be booted in the throwaway root"; fi
  echo "note: systemd could not be booted here: the maintainer scripts run without it" >&2
  e2e_on_exit "root_stop"
  root_launch "$layers" "$mnt" "" sleep infinity
}

in_root() { nsenter -t "$ROOT_INIT_PID" -m -p -u -i -n -r -w "$@"; }
in_root_namespace() { nsenter -t "$ROOT_INIT_PID" -m "$@"; }
