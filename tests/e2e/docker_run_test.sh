#!/usr/bin/env bash
# Docker in front of the shim, the way an administrator sets it up: `vxu-ctk runtime configure`
# writes the daemon file, Debian's dockerd started with it lists the runtime, and `docker run
# --runtime=zmr` on a two-device simulated host (mode "auto", tracker enabled) gives a legacy
# request exactly its device nodes, by-path links and groups, with the container's output left as
# the container printed it. The tracker holds the device while the container runs and gives it
# back on `docker rm -f`, on --rm and when the create fails (a missing program; an exclusive device
# in use, with the toolkit's reason in Docker's error). A CDI name selects the generated
# specification's device; --set-as-default makes a plain `docker run` use the shim; and the client
# wrapper in front of the real client gives a user's unwritable host directory read-only.
# A container that requests nothing keeps the seccomp mode and capabilities that runc gives it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"
source "$E2E_DIR/docker_lib.sh"
e2e_require "setpriv" command -v setpriv

real_before=$(real_tracker_files)
host_build "$E2E_TMP/host" --devices 2
# The runtime gets the environment of containerd's shim: its configuration is where a host keeps
# it, the simulated host's /etc.
toolkit_config_file "$HOST/etc/vxu-container-runtime/config.toml" auto
read -r card0 card1 <<<"$SIMHOST_CARD_NODES"
read -r render0 render1 <<<"$SIMHOST_RENDER_NODES"
read -r bus0 bus1 <<<"$SIMHOST_BUS_IDS"
ctk vxu-tracker enable >/dev/null
host_cdi_spec

# --- the daemon file, and a daemon that lists the runtime ------------------------------------------
daemon_file=$E2E_TMP/daemon.json
"$CTK" runtime configure --runtime=docker --config "$daemon_file" --runtime-path "$SHIM" \
  2>"$E2E_TMP/configure.log" || fail "runtime configure failed: $(cat "$E2E_TMP/configure.log")"
docker_start "$daemon_file"
assert_eq "{\"path\":\"$SHIM\"}" "$(docker_cmd info --format '{{json (index .Runtimes "zmr")}}')" \
  "the runtime as dockerd lists it"
assert_eq runc "$(docker_cmd info --format '{{.DefaultRuntime}}')" "the default runtime"
docker_import_busybox

zmr_run() { docker_cmd run --runtime=zmr "${DOCKER_RUN_OPTIONS[@]}" "$@"; }

# --- confinement: a container that requests nothing keeps what runc gives it -----------------------
confinement() {
  docker_cmd run --rm "${DOCKER_RUN_OPTIONS[@]}" "$@" "$DOCKER_IMAGE" \
    grep -E '^(Seccomp|Cap(Inh|Prm|Eff|Bnd|Amb)):' /proc/self/status
}
for drop in "" "--cap-drop=ALL"; do
  want=$(confinement --runtime=runc $drop) || fail "docker run with runc failed: $want"
  assert_contains "$want" "Seccomp:	2" "runc's own confinement"
  assert_eq "$want" "$(confinement --runtime=zmr $drop)" "confinement without a request ($drop)"
done
seen=$(confinement --runtime=zmr --cap-drop=ALL -e VXU_VISIBLE_DEVICES=0)
assert_contains "$seen" "Seccomp:	0" "seccomp of a container with a device"
assert_contains "$seen" "CapBnd:	0000000000020000" "bounding set of a container with a device"

# What a container sees of its devices, one fact per line: its /dev/dri and compute nodes with
# their numbers, the by-path links, its groups (sorted), and whether opening a node gets past the
# device cgroup (a node without a driver gives ENXIO, a refused one EPERM). The groups are those of
# the container's own process: root's group 0, which Docker gives, and the groups of the device
# nodes.
what_container_sees='for n in /dev/dri/* /dev/kfd /dev/mkfd; do [ -c "$n" ] && echo "node $n $(stat -c %t:%T "$n")"; done
for l in /dev/dri/by-path/*; do [ -L "$l" ] && echo "link $l -> $(readlink "$l")"; done
echo groups $(sed -n "s/^Groups://p" /proc/1/status | tr " \t" "\n\n" | sort -n)
head -c1 "$1" 2>&1 >/dev/null | grep -o "No such device or address"'
node_line() { echo "node $1 $(stat -c %t:%T "$HOST$1")"; }
groups_line() { echo groups $(printf '%s\n' 0 "$SIMHOST_VIDEO_GID" "$SIMHOST_KFD_GID" | sort -n -u); }

# --- a legacy request: exactly device 0, held while it runs, released on docker rm -f --------------
id=$(zmr_run --detach -e VXU_VISIBLE_DEVICES=0 "$DOCKER_IMAGE" sh -c 'echo started; exec sleep 300') ||
  fail "docker run failed: $id"
assert_eq "0:$id 1:" "$(tracker_holders)" "holders while the container runs"
seen=$(docker_cmd exec "$id" sh -c "$what_container_sees" sh "$card0" 2>&1) || fail "docker exec failed: $seen"
assert_eq "$(node_line "$card0")
$(node_line "$render0")
$(node_line /dev/kfd)
$(node_line /dev/mkfd)
link /dev/dri/by-path/pci-$bus0-card -> ../${card0##*/}
link /dev/dri/by-path/pci-$bus0-render -> ../${render0##*/}
$(groups_line)
No such device or address" "$seen" "what the container of device 0 sees"
assert_eq "started" "$(docker_cmd logs "$id" 2>&1)" "the container's output"
docker_cmd rm --force "$id" >/dev/null || fail "docker rm -f failed"
assert_eq "0: 1:" "$(tracker_holders)" "holders after docker rm -f"

# --- a non-root container: its docker exec processes get the device groups and open the nodes ------
id=$(zmr_run --detach --user 1000:1000 -e VXU_VISIBLE_DEVICES=0 "$DOCKER_IMAGE" sleep 300) ||
  fail "docker run --user failed: $id"
seen=$(docker_cmd exec "$id" sh -c "id -G; head -c1 $card0 2>&1 >/dev/null; true" 2>&1) ||
  fail "docker exec failed: $seen"
assert_eq "$(printf '%s\n' 1000 "$SIMHOST_VIDEO_GID" "$SIMHOST_KFD_GID" | sort -n -u | xargs)" \
  "$(head -n1 <<<"$seen" | tr ' ' '\n' | sort -n -u | xargs)" "groups of a non-root docker exec"
assert_contains "$seen" "No such device or address" "opening the node from a non-root docker exec"
docker_cmd rm --force "$id" >/dev/null || fail "docker rm -f failed"

# --- in the foreground the output is the container's own; --rm releases ---------------------------
out=$(zmr_run --rm -e VXU_VISIBLE_DEVICES=1 "$DOCKER_IMAGE" sh -c 'echo out; echo err >&2' 2>"$E2E_TMP/err") ||
  fail "docker run --rm failed: $out $(cat "$E2E_TMP/err")"
assert_eq "out" "$out" "the standard output of docker run"
assert_eq "err" "$(cat "$E2E_TMP/err")" "the standard error of docker run"
id=$(zmr_run --detach --rm -e VXU_VISIBLE_DEVICES=1 "$DOCKER_IMAGE" sleep 300) || fail "docker run failed: $id"
assert_eq "0: 1:$id" "$(tracker_holders)" "holders while the --rm container runs"
docker_cmd kill "$id" >/dev/null || fail "docker kill failed"
docker_wait_removed "$id"
assert_eq "0: 1:" "$(tracker_holders)" "holders after the --rm container ended"

# --- creates that fail give the device back ---------------------------------------------------------
status=0
out=$(zmr_run --name "missing-$$" -e VXU_VISIBLE_DEVICES=0,1 "$DOCKER_IMAGE" /no/such/program 2>&1) ||
  status=$?
assert_eq 127 "$status" "status of docker run with a missing program"
assert_contains "$out" "/no/such/program" "Docker's error"
assert_eq "0: 1:" "$(tracker_holders)" "holders after a create that failed in runc"
docker_cmd rm --force "missing-$$" >/dev/null

# --- a broken config.toml: the engine's error names the file, the line and the parser's reason ----
host_config=$HOST/etc/vxu-container-runtime/config.toml
cp "$host_config" "$E2E_TMP/config.toml.good"
echo 'mode = legacy' >>"$host_config"
broken_line=$(wc -l <"$host_config")
want_broken="error loading config: /etc/vxu-container-runtime/config.toml:$broken_line:8: Error while parsing value: could not determine value type"
status=0
out=$(zmr_run --rm "$DOCKER_IMAGE" true 2>&1) || status=$?
assert_eq 125 "$status" "status of docker run with a broken config.toml"
assert_contains "$out" "OCI runtime create failed: $want_broken" "Docker's error for a broken config.toml"
cp "$E2E_TMP/config.toml.good" "$host_config"

assert_eq "VXUs [1] have been made exclusive" "$(ctk vxu-tracker 1 exclusive)" "making device 1 exclusive"
holder=$(zmr_run --detach -e VXU_VISIBLE_DEVICES=1 "$DOCKER_IMAGE" sleep 300) || fail "docker run failed: $holder"
status=0
out=$(zmr_run --rm -e VXU_VISIBLE_DEVICES=0,1 "$DOCKER_IMAGE" true 2>&1) || status=$?
assert_eq 125 "$status" "status of docker run on a device in use"
assert_contains "$out" "failed to reserve VXUs: VXUs [1] are exclusive and already in use" "Docker's error"
assert_contains "$out" "VXU 1 is held by container $holder; if that container no longer exists, \"vxu-ctk vxu-tracker prune\" releases it" \
  "Docker's error names the holder and the fix"
assert_eq "0: 1:$holder" "$(tracker_holders)" "holders after the refusal"
docker_cmd rm --force "$holder" >/dev/null
assert_eq "0: 1:" "$(tracker_holders)" "holders after the exclusive holder went"

# --- a CDI name: the generated specification's device, without the tracker --------------------------
seen=$(zmr_run --rm -e VXU_VISIBLE_DEVICES=qo.com/kpx=1 "$DOCKER_IMAGE" sh -c "$what_container_sees" sh "$card1" 2>&1) ||
  fail "docker run with a CDI name failed: $seen"
assert_contains "$seen" "$(node_line "$card1")
$(node_line "$render1")" "the nodes of qo.com/kpx=1"
assert_contains "$seen" "link /dev/dri/by-path/pci-$bus1-card -> ../${card1##*/}" "by-path link of qo.com/kpx=1"
assert_contains "$seen" "No such device or address" "device cgroup access of qo.com/kpx=1"
assert_not_contains "$seen" "${card0##*/}" "device 0 in the container of qo.com/kpx=1"
assert_eq "0: 1:" "$(tracker_holders)" "holders after a CDI-mode container"

# --- the wrapper in front of the real client --------------------------------------------------------
nobody=65534
wrapper=$E2E_TMP/wrapper
mkdir -p "$wrapper/bin" "$wrapper/home" "$wrapper/unwritable" "$wrapper/writable"
cp "$VXU_BIN/vxu-docker" "$wrapper/bin/docker"
ln -s "$DOCKER_CLIENT" "$wrapper/bin/sdocker"
chown "$nobody" "$wrapper/home" "$wrapper/writable"
chmod 755 "$E2E_TMP" "$DOCKER_DIR" "$wrapper" "$wrapper/bin" "$wrapper/unwritable"
chmod 666 "$DOCKER_SOCKET"
as_user_write() {
  setpriv --reuid=$nobody --regid=$nobody --clear-groups \
    env PATH="$wrapper/bin:/usr/bin:/bin" HOME="$wrapper/home" DOCKER_HOST="unix://$DOCKER_SOCKET" \
    "$wrapper/bin/docker" run --rm --network none -v "$1:/d" "$DOCKER_IMAGE" \
    sh -c 'echo written >/d/file && cat /d/file' 2>&1
}
out=$(as_user_write "$wrapper/unwritable") && fail "the container wrote a directory its user cannot: $out"
assert_contains "$out" "Read-only file system" "writing the unwritable directory"
[[ ! -e "$wrapper/unwritable/file" ]] || fail "a file was written into the unwritable directory"
assert_eq "written" "$(as_user_write "$wrapper/writable")" "writing the writable directory"
assert_eq "written" "$(cat "$wrapper/writable/file")" "the file in the writable directory"

# --- --set-as-default: a plain docker run goes through the shim ---------------------------------------
"$CTK" runtime configure --runtime=docker --config "$daemon_file" --runtime-path "$SHIM" \
  --set-as-default 2>"$E2E_TMP/configure.log" || fail "runtime configure failed: $(cat "$E2E_TMP/configure.log")"
docker_reload
assert_eq zmr "$(docker_cmd info --format '{{.DefaultRuntime}}')" "the default runtime"
allocations() { grep -c '"msg":"VXUs \[1\] allocated"' "$E2E_TMP/shim.log"; }
before=$(allocations)
out=$(docker_cmd run --rm "${DOCKER_RUN_OPTIONS[@]}" -e VXU_VISIBLE_DEVICES=1 "$DOCKER_IMAGE" ls /dev/dri 2>&1) ||
  fail "plain docker run failed: $out"
assert_eq "by-path
${card1##*/}
${render1##*/}" "$out" "/dev/dri of a plain docker run"
assert_eq $((before + 1)) "$(allocations)" "reservations of device 1 in the shim's log"

assert_eq "0: 1:" "$(tracker_holders)" "holders at the end"
assert_eq "$real_before" "$(real_tracker_files)" "tracker files in the real /var/log"
echo "PASS: Docker with the shim"
