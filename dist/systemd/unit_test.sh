#!/usr/bin/env bash
# Checks the gateway's systemd unit with systemd-analyze: `verify` finds nothing to say of it (it exits 0
# even on an unknown key, so any message fails), and `security` rates its exposure 2.0 or less.
#   unit_test.sh UNIT_TEMPLATE GATEWAY     (ExecStart points at GATEWAY, which verify wants to exist)
set -euo pipefail
template=$1
gateway=$2
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed (tools/setup-debian installs systemd)"; exit 1; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/queldra-unit.XXXXXX")
trap 'rm -rf "$dir"' EXIT
unit=$dir/queldra-gateway@.service
sed "s|@QUELDRA_GATEWAY_PROGRAM@|$gateway|" "$template" >"$unit"
said=$(systemd-analyze verify --man=no "$unit" 2>&1) || { echo "verify failed: $said"; exit 1; }
[[ -z $said ]] || { echo "verify: $said"; exit 1; }
systemd-analyze security --offline=true --man=no --threshold=20 "$unit" >"$dir/security.txt" 2>&1 ||
  { cat "$dir/security.txt"; echo "the unit's exposure is above 2.0"; exit 1; }
tail -1 "$dir/security.txt"
