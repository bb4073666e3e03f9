#!/usr/bin/env bash
# The device plugin's answer through a real engine: on a simulated host of two PCI devices with the
# tracker enabled, the fake kubelet's Allocate of the second device's ID gives the environment
# that, handed to `docker run --runtime=zmr` as the kubelet hands it to a pod's container, gives
# the container exactly that device, held by the tracker while it runs and released with it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"
source "$E2E_DIR/docker_lib.sh"
source "$E2E_DIR/device_plugin_lib.sh"

host_build "$E2E_TMP/host" --devices 2
toolkit_config_file "$HOST/etc/vxu-container-runtime/config.toml" auto
read -r _ card1 <<<"$SIMHOST_CARD_NODES"
read -r _ render1 <<<"$SIMHOST_RENDER_NODES"
read -r _ second < <(python3 -c '
import json, sys
print(" ".join(d["unique_id_hex"] for d in json.load(open(sys.argv[1]))["pci_devices"]))' "$HOST/host.json")
ctk vxu-tracker enable >/dev/null

kubelet_start
plugin_start --config "$HOST/etc/vxu-container-runtime/config.toml"
kubelet_event list 1 >/dev/null
answer=$(plugin_call allocate "$second")
env=$(json_value "$answer" '"\n".join(k + "=" + x for k, x in v[0]["envs"].items())')
assert_eq "VXU_VISIBLE_DEVICES=1" "$env" "the environment of the answer"

daemon_file=$E2E_TMP/daemon.json
"$CTK" runtime configure --runtime=docker --config "$daemon_file" --runtime-path "$SHIM" \
  2>"$E2E_TMP/configure.log" || fail "runtime configure failed: $(cat "$E2E_TMP/configure.log")"
docker_start "$daemon_file"
docker_import_busybox
id=vxu-e2e-plugin-docker-$$
docker_cmd run --runtime=zmr "${DOCKER_RUN_OPTIONS[@]}" --detach --name "$id" --env "$env" \
  "$DOCKER_IMAGE" sleep 300 >/dev/null || fail "docker run failed"
full_id=$(docker_cmd inspect --format '{{.Id}}' "$id")
assert_eq "by-path ${card1##*/} ${render1##*/}" "$(docker_cmd exec "$id" ls /dev/dri | xargs)" \
  "/dev/dri in the container"
assert_eq "0: 1:$full_id" "$(tracker_holders)" "the tracker's holders while it runs"
docker_cmd rm --force "$id" >/dev/null
docker_wait_removed "$id"
assert_eq "0: 1:" "$(tracker_holders)" "the tracker's holders after docker rm"
echo "PASS"
