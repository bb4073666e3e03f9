#!/usr/bin/env bash
# vxu-ctk config without a file and vxu-ctk config default (under all its names) print the default
# configuration with the suggested values commented; -o writes it to a file that reads back as the
# defaults, creating the missing directories.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

ctk=$VXU_BIN/vxu-ctk
export XDG_CONFIG_HOME=$E2E_TMP/xdg

printed=$("$ctk" config) || fail "config without a file failed"
for line in '#swarm-resource = "DOCKER_RESOURCE_KPX"' '#accept-zmr-visible-devices-as-volume-mounts = false' \
  '#debug = "/var/log/vxu-container-runtime.log"' '#root = "/run/zmr/driver"' \
  'mode = "auto"' 'log-level = "info"' 'disable-require = false' '[vxu-container-runtime.modes.cdi]'; do
  assert_contains "$printed" "$line" "config without a file"
done
[[ ! -e $XDG_CONFIG_HOME ]] || fail "printing created $XDG_CONFIG_HOME"

for name in default create-default generate-default; do
  assert_eq "$printed" "$("$ctk" config "$name")" "config $name"
done

out=$E2E_TMP/new/dir/config.toml
(umask 022 && "$ctk" config default -o "$out") || fail "config default -o failed"
assert_eq "$printed" "$(cat "$out")" "file written by default -o"
assert_eq "644 755" "$(stat -c %a "$out") $(stat -c %a "$E2E_TMP/new/dir")" "modes of new file and directory"
# The written file, read back and printed again, is the same configuration.
assert_eq "$printed" "$("$ctk" config -c "$out")" "default file read back"

status=0
msg=$("$ctk" config default -o "$E2E_TMP" 2>&1) || status=$?
assert_eq 1 "$status" "status of default -o onto a directory"
assert_contains "$msg" "failed to open output file: " "default -o onto a directory"
echo "PASS: config default"
