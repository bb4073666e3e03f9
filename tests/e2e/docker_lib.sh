# Docker for the end-to-end tests: Debian's dockerd, with the containerd that it starts itself, on
# the simulated host $HOST (host_build), everything it keeps (data, exec root, containerd's state,
# the socket) in $DOCKER_DIR, no network, a cgroup parent of its own, and Debian's client
# /usr/bin/docker (another `docker` may come first in PATH). Source it after host_lib.sh.

e2e_require "dockerd (docker.io)" test -x /usr/sbin/dockerd
e2e_require "the docker client (docker.io)" test -x /usr/bin/docker
e2e_require "busybox-static" test -x /bin/busybox
DOCKER_CLIENT=/usr/bin/docker
DOCKER_DIR=$E2E_TMP/docker
DOCKER_SOCKET=$DOCKER_DIR/docker.sock
DOCKER_CGROUP_PARENT=vxu-e2e-docker-containers-$$
# The image of the tests: a busybox root file system, imported.
DOCKER_IMAGE=vxu-e2e-busybox:latest
# The options of every `docker run` of the tests. The host's /sys is bound in, as in the runc
# bundles: this machine's own sysfs lacks the simulated PCI directories that the shim mounts.
DOCKER_RUN_OPTIONS=(--network none --volume /sys:/sys:ro)

# docker_start CONFIG-FILE: dockerd with the daemon file CONFIG-FILE; stopped when the test ends,
# its containers removed first. Its key file lands in the simulated host's /etc/docker.
docker_start() {
  mkdir -p "$DOCKER_DIR/client" "$HOST/etc/docker"
  e2e_on_exit e2e_reap_cgroup "$DOCKER_CGROUP_PARENT"
  host_start_daemon dockerd "$DOCKER_SOCKET" /usr/sbin/dockerd --config-file "$1" \
    --data-root "$DOCKER_DIR/data" --exec-root "$DOCKER_DIR/exec" --pidfile "$DOCKER_DIR/dockerd.pid" \
    --host "unix://$DOCKER_SOCKET" --storage-driver vfs --iptables=false --ip-masq=false \
    --bridge=none --exec-opt native.cgroupdriver=cgroupfs --cgroup-parent "/$DOCKER_CGROUP_PARENT" \
    --shutdown-timeout 1
  e2e_on_exit docker_remove_containers
}

# docker_reload: dockerd reads its daemon file again (SIGHUP), as it does for its runtimes and
# default runtime, and has done so on return.
docker_reload() {
  local before _
  before=$(grep -c "Reloaded configuration" "$E2E_TMP/dockerd.log" || true)
  kill -HUP "$(cat "$DOCKER_DIR/dockerd.pid")"
  for _ in $(seq 100); do
    (($(grep -c "Reloaded configuration" "$E2E_TMP/dockerd.log") > before)) && return 0
    sleep 0.1
  done
  fail "dockerd did not reload its configuration: $(tail -n 5 "$E2E_TMP/dockerd.log")"
}

# docker_cmd ARGS...: the Debian client, talking to the test's daemon.
docker_cmd() { DOCKER_CONFIG=$DOCKER_DIR/client "$DOCKER_CLIENT" --host "unix://$DOCKER_SOCKET" "$@"; }

docker_remove_containers() {
  local ids
  ids=$(docker_cmd ps --all --quiet --no-trunc 2>/dev/null) || return 0
  # shellcheck disable=SC2086
  [[ -z "$ids" ]] || docker_cmd rm --force $ids >/dev/null 2>&1
}

# docker_import_busybox: $DOCKER_IMAGE from a busybox root file system made here.
docker_import_busybox() {
  e2e_make_rootfs "$DOCKER_DIR/rootfs"
  tar -C "$DOCKER_DIR/rootfs" -c . | docker_cmd import - "$DOCKER_IMAGE" >/dev/null ||
    fail "docker import failed"
}

# docker_wait_removed ID: waits up to 10 s until the daemon no longer knows the container.
docker_wait_removed() {
  local _
  for _ in $(seq 100); do
    docker_cmd inspect "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "container $1 still exists"
}
