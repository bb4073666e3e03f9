# Podman for the end-to-end tests, on the simulated host $HOST (made with $SIMHOST): storage, run
# state and temporary files in $E2E_TMP, a containers.conf within this machine's limits (Podman's
# default ulimits exceed them) with the cgroupfs manager, and a private cgroup parent that is
# removed when the test ends. Source it after lib.sh.

e2e_require "podman" command -v podman
PODMAN_CGROUP_PARENT=vxu-e2e-podman-$$

# podman_config RUNTIME [PATH]: Podman's runtime is RUNTIME, found at PATH when that is given.
podman_config() {
  local runtime=$1 path=${2:-}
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
  CONTAINERS_CONF=$E2E_TMP/containers.conf "$SIMHOST" run "$HOST" -- \
    podman --root "$E2E_TMP/storage" --runroot "$E2E_TMP/runroot" --tmpdir "$E2E_TMP/podman-tmp" \
    --storage-driver vfs "$@"
}

# The options of every `podman run` of the tests: no network, the private cgroup parent.
PODMAN_RUN_OPTIONS=(--network none --cgroup-parent "/$PODMAN_CGROUP_PARENT")

podman_remove_cgroups() {
  local dir
  for dir in /sys/fs/cgroup/"$PODMAN_CGROUP_PARENT" /sys/fs/cgroup/*/"$PODMAN_CGROUP_PARENT"; do
    [[ -d "$dir" ]] && find "$dir" -depth -type d -exec rmdir {} + 2>/dev/null
  done
  return 0
}
e2e_on_exit podman_remove_cgroups
