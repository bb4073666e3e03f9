#!/usr/bin/env bash
# containerd in front of the shim, on a two-device simulated host (mode "auto", tracker enabled):
# the file that `vxu-ctk runtime configure --runtime=containerd` writes (with --set-as-default and
# --cdi.enabled, then without) loads in Debian's containerd, whose CRI plugin then names our runtime
# for the handler zmr; `ctr run` with the runc v2 shim using our runtime as its runc binary gives
# a legacy request its devices (held while it runs, released when it ends) and a CDI name the
# generated specification's device; in mode "cdi" an exclusive device asked for by annotation is
# refused to a second container while the first holds it. Root, state and socket of the daemon are
# the test's own; the image is imported from a root file system made here.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"
e2e_require "containerd" test -x /usr/bin/containerd
e2e_require "ctr" test -x /usr/bin/ctr
e2e_require "busybox-static" test -x /bin/busybox

real_before=$(real_tracker_files)
host_build "$E2E_TMP/host" --devices 2
toolkit_config_file "$HOST/etc/vxu-container-runtime/config.toml" auto
read -r card0 card1 <<<"$SIMHOST_CARD_NODES"
read -r render0 render1 <<<"$SIMHOST_RENDER_NODES"
ctk vxu-tracker enable >/dev/null
host_cdi_spec

CONTAINERD_CGROUP_PARENT=vxu-e2e-containerd-containers-$$
e2e_on_exit e2e_reap_cgroup "$CONTAINERD_CGROUP_PARENT"

# containerd_base_config NAME: the file $E2E_TMP/NAME.toml of the daemon NAME, in version 2 like
# a node's, with a runc runtime, and every directory and address of the daemon in $E2E_TMP/NAME.
containerd_base_config() {
  local dir=$E2E_TMP/$1
  cat >"$dir.toml" <<EOT
version = 2
root = "$dir/root"
state = "$dir/state"
disabled_plugins = ["io.containerd.snapshotter.v1.btrfs", "io.containerd.snapshotter.v1.zfs",
  "io.containerd.snapshotter.v1.devmapper", "io.containerd.snapshotter.v1.aufs"]

[grpc]
  address = "$dir/containerd.sock"

[plugins]
  [plugins."io.containerd.internal.v1.opt"]
    path = "$dir/opt"
  [plugins."io.containerd.grpc.v1.cri"]
    disable_tcp_service = true
    stream_server_address = "127.0.0.1"
    stream_server_port = "0"
    [plugins."io.containerd.grpc.v1.cri".cni]
      bin_dir = "$dir/cni/bin"
      conf_dir = "$dir/cni/conf"
    [plugins."io.containerd.grpc.v1.cri".containerd]
      snapshotter = "native"
      [plugins."io.containerd.grpc.v1.cri".containerd.runtimes.runc]
        runtime_type = "io.containerd.runc.v2"
EOT
}

# containerd_start NAME: containerd with $E2E_TMP/NAME.toml, stopped when the test ends.
containerd_start() {
  host_start_daemon "$1" "$E2E_TMP/$1/containerd.sock" /usr/bin/containerd --config "$E2E_TMP/$1.toml"
}

# configure NAME ARGS...: vxu-ctk runtime configure --runtime=containerd of $E2E_TMP/NAME.toml.
configure() {
  local name=$1
  shift
  "$CTK" runtime configure --runtime=containerd --config "$E2E_TMP/$name.toml" \
    --runtime-path "$SHIM" "$@" 2>"$E2E_TMP/configure.log" ||
    fail "runtime configure failed: $(cat "$E2E_TMP/configure.log")"
}

# cri_view NAME: how the CRI plugin of the daemon NAME took its configuration, from the line it
# logs when it starts: the default runtime's name, then the handler zmr's type and options.
cri_view() {
  local line
  line=$(grep -m1 -o 'Start cri plugin with config .*' "$E2E_TMP/$1.log") ||
    fail "no CRI plugin in daemon $1: $(tail -n 20 "$E2E_TMP/$1.log")"
  echo "default $(grep -o 'DefaultRuntimeName:[^ ]*' <<<"$line")"
  grep -o 'zmr:{Type:[^ ]*' <<<"$line"
  grep -o 'zmr:{.*' <<<"$line" | grep -o -m1 'Options:map\[[^]]*\]'
}

ctr_cmd() { on_host /usr/bin/ctr --address "$E2E_TMP/containerd/containerd.sock" "$@"; }

# --- the configured file loads, and the CRI plugin names our runtime ---------------------------------
containerd_base_config containerd
configure containerd --set-as-default --cdi.enabled
assert_contains "$(cat "$E2E_TMP/containerd.toml")" "enable_cdi = true" "the file with --cdi.enabled"
containerd_start containerd
assert_eq "default DefaultRuntimeName:zmr
zmr:{Type:io.containerd.runc.v2
Options:map[BinaryName:$SHIM]" "$(cri_view containerd)" "the CRI plugin with --set-as-default"
assert_eq ok "$(ctr_cmd plugins ls | awk '$1 == "io.containerd.grpc.v1" && $2 == "cri" {print $NF}')" \
  "the CRI plugin's status"

# --- ctr run: the runc v2 shim with our runtime as its runc binary ----------------------------------
image=docker.io/library/vxu-e2e-busybox:latest
e2e_make_rootfs "$E2E_TMP/rootfs"
e2e_make_image_archive "$E2E_TMP/rootfs" "$E2E_TMP/image.tar" "$image"
ctr_cmd images import --snapshotter native "$E2E_TMP/image.tar" >/dev/null || fail "ctr images import failed"
# ctr_run ID ENV --detach|--rm ARGS...: a container of the busybox image running ARGS, with the
# host's /sys (read-only), as in the runc bundles, the environment entry ENV and the options in
# CTR_RUN_EXTRA (an annotation, say).
CTR_RUN_EXTRA=()
ctr_run() {
  local id=$1 env=$2 mode=$3
  shift 3
  e2e_on_exit "ctr_cmd task kill --signal KILL $id >/dev/null 2>&1; ctr_cmd container rm $id >/dev/null 2>&1"
  ctr_cmd run --runtime io.containerd.runc.v2 --runc-binary "$SHIM" --snapshotter native \
    --cgroup "/$CONTAINERD_CGROUP_PARENT/$id" --env "$env" "${CTR_RUN_EXTRA[@]}" \
    --mount type=bind,src=/sys,dst=/sys,options=rbind:ro "$mode" "$image" "$id" "$@"
}
dri='ls /dev/dri; ls /dev | grep kfd'
names() { local n; for n in "$@"; do echo "${n##*/}"; done; }

id=vxu-e2e-ctr-legacy-$$
ctr_run "$id" VXU_VISIBLE_DEVICES=0 --detach sleep 300 || fail "ctr run with a legacy request failed"
assert_eq "0:$id 1:" "$(tracker_holders)" "holders while the container runs"
out=$(ctr_cmd task exec --exec-id ls "$id" sh -c "$dri" 2>&1) || fail "ctr task exec failed: $out"
assert_eq "by-path
$(names "$card0" "$render0")
kfd
mkfd" "$out" "devices of the legacy request"
# An exec process of another user gets the device groups too, and opens the nodes.
out=$(ctr_cmd task exec --user 1000 --exec-id groups "$id" sh -c "id -G; head -c1 $card0 2>&1 >/dev/null; true" 2>&1) ||
  fail "ctr task exec --user failed: $out"
assert_eq "$(printf '%s\n' 0 "$SIMHOST_VIDEO_GID" "$SIMHOST_KFD_GID" | sort -n -u | xargs)" \
  "$(head -n1 <<<"$out" | tr ' ' '\n' | sort -n -u | xargs)" "groups of ctr task exec --user 1000"
assert_contains "$out" "No such device or address" "opening the node from ctr task exec --user 1000"
ctr_cmd task kill --signal KILL "$id" >/dev/null || fail "ctr task kill failed"
for _ in $(seq 100); do
  [[ "$(ctr_cmd task ls | awk -v id="$id" '$1 == id {print $3}')" == STOPPED ]] && break
  sleep 0.1
done
ctr_cmd task delete "$id" >/dev/null || fail "ctr task delete failed"
assert_eq "0: 1:" "$(tracker_holders)" "holders after the task was deleted"
ctr_cmd container rm "$id" >/dev/null

# --- a broken config.toml: the engine's error names the file, the line and the parser's reason ----
host_config=$HOST/etc/vxu-container-runtime/config.toml
cp "$host_config" "$E2E_TMP/config.toml.good"
echo 'mode = legacy' >>"$host_config"
broken_line=$(wc -l <"$host_config")
want_broken="error loading config: /etc/vxu-container-runtime/config.toml:$broken_line:8: Error while parsing value: could not determine value type"
out=$(ctr_run "vxu-e2e-ctr-broken-$$" VXU_VISIBLE_DEVICES=0 --rm true 2>&1) &&
  fail "ctr run with a broken config.toml succeeded: $out"
assert_contains "$out" "OCI runtime create failed: $want_broken" "containerd's error for a broken config.toml"
cp "$E2E_TMP/config.toml.good" "$host_config"

id=vxu-e2e-ctr-cdi-$$
out=$(ctr_run "$id" VXU_VISIBLE_DEVICES=qo.com/kpx=1 --rm sh -c "$dri" 2>&1) || fail "ctr run with a CDI name failed: $out"
assert_eq "by-path
$(names "$card1" "$render1")
kfd
mkfd" "$out" "devices of the CDI name"
assert_eq "0: 1:" "$(tracker_holders)" "holders after a CDI-mode container"

# --- an exclusive device by annotation, as the CRI plugin hands on a pod's, in mode "cdi" ---------
ctk vxu-tracker 1 exclusive >/dev/null || fail "exclusive failed"
sed -i 's/^mode = "auto"$/mode = "cdi"/' "$host_config"
CTR_RUN_EXTRA=(--annotation cdi.k8s.io/vxu=qo.com/kpx=1)
holder=vxu-e2e-ctr-annotated-$$
ctr_run "$holder" VXU_VISIBLE_DEVICES=void --detach sleep 300 || fail "ctr run by annotation failed"
assert_eq "0: 1:$holder" "$(tracker_holders)" "holders with the annotated container"
out=$(ctr_run "vxu-e2e-ctr-annotated2-$$" VXU_VISIBLE_DEVICES=void --rm true 2>&1) &&
  fail "a second container of the exclusive device started: $out"
assert_contains "$out" "failed to reserve VXUs: VXUs [1] are exclusive and already in use" \
  "containerd's error for the busy device"
assert_eq "0: 1:$holder" "$(tracker_holders)" "holders after the refusal"
ctr_cmd task kill --signal KILL "$holder" >/dev/null || fail "ctr task kill failed"
for _ in $(seq 100); do
  [[ "$(ctr_cmd task ls | awk -v id="$holder" '$1 == id {print $3}')" == STOPPED ]] && break
  sleep 0.1
done
ctr_cmd task delete "$holder" >/dev/null || fail "ctr task delete failed"
assert_eq "0: 1:" "$(tracker_holders)" "holders after the annotated container was deleted"
CTR_RUN_EXTRA=()
cp "$E2E_TMP/config.toml.good" "$host_config"

# --- without --set-as-default and --cdi.enabled: runc stays the default ----------------------------
containerd_base_config containerd-plain
configure containerd-plain
assert_not_contains "$(cat "$E2E_TMP/containerd-plain.toml")" "enable_cdi" "the file without --cdi.enabled"
containerd_start containerd-plain
assert_eq "default DefaultRuntimeName:runc
zmr:{Type:io.containerd.runc.v2
Options:map[BinaryName:$SHIM]" "$(cri_view containerd-plain)" "the CRI plugin without --set-as-default"

assert_eq "$real_before" "$(real_tracker_files)" "tracker files in the real /var/log"
echo "PASS: containerd with the shim"
