# Podman for the end-to-end tests, on the simulated host $HOST (host_build): storage, run state and
# temporary files in $E2E_TMP, a containers.conf within this machine's limits (Podman's default
# ulimits exceed them) with the cgroupfs manager, a private cgroup parent whose processes are
# killed and which is removed when the test ends, and a busybox root file system for the
# containers ($PODMAN_ROOTFS; no image registry is involved). Source it after host_lib.sh.

e2e_require "podman" command -v podman
PODMAN_CGROUP_PARENT=vxu-e2e-podman-$$
PODMAN_ROOTFS=$E2E_TMP/rootfs
e2e_make_rootfs "$PODMAN_ROOTFS"

# podman_config RUNTIME [PATH]: Podman's runtime is RUNTIME, found at PATH when that is given.
podman_config() {
  local runtime=$1 path=${2:-}
  if [[ $runtime == runc ]]; then e2e_require "runc" command -v runc; fi
  cat >"$E2E_TMP/containers.conf" <<EOF
[containers]
default_ulimits = ["nofile=1024:1024", "nproc=1024:1024"]
[engine]
cgroup_manager = "cgroupfs"
runtime = "$runtime"
events_logger = "file"
EOF
  if [[ -n "$path" ]]; then
    printf '[engine.runtimes]\n%s = ["%s"]\n' "$runtime" "$path" >>"$E2E_TMP/containers.conf"
  fi
}

# podman_cmd ARGS...: podman with the private storage, on the simulated host.
podman_cmd() {
  CONTAINERS_CONF=$E2E_TMP/containers.conf on_host \
    podman --root "$E2E_TMP/storage" --runroot "$E2E_TMP/runroot" --tmpdir "$E2E_TMP/podman-tmp" \
    --storage-driver vfs "$@"
}

# The options of every `podman run` of the tests: no network, the private cgroup parent.
PODMAN_RUN_OPTIONS=(--network none --cgroup-parent "/$PODMAN_CGROUP_PARENT")

e2e_on_exit e2e_reap_cgroup "$PODMAN_CGROUP_PARENT"
