#!/usr/bin/env bash
# The Debian package and the gateway's unit under a real systemd: a Debian 12 root (mmdebstrap: minbase,
# systemd, dbus, socat and the package's dependencies; built once and kept in a cache) booted with
# systemd-nspawn on a private network and a throw-away overlay, the package installed with dpkg, a socat
# pseudo-terminal pair standing in for the serial line. It checks, in this order: install (nothing enabled,
# nothing running), enable (the start line in the journal with the shared settings and the instance's own,
# a request over the line answered), the sandbox (a dynamic user in dialout, no capabilities, nowhere
# writable but its private /tmp and /var/tmp, nothing of that user left after the stop), a
# missing device (a clear line, a bounded number of restarts), an upgrade (the instance restarted), remove
# (nothing running), purge (no link, no settings file) and a reinstall (disabled).
#   gateway_under_systemd.sh DEB     (as root; QUELDRA_SYSTEMD_ROOT_CACHE: where the root is kept,
#                                     /var/cache/queldra-systemd-test unless set)
# Without systemd on the host, nspawn runs unregistered (--register=no --keep-unit) in a cgroup of its own
# that the test makes and removes; SYSTEMD_NSPAWN_UNIFIED_HIERARCHY=1, as under a hybrid cgroup layout the
# container's device rules would silently do nothing; --system-call-filter=bpf, as the container's systemd
# loads its device filter with it. Everything it starts is ended by pid, and what it made is removed.
set -euo pipefail
deb=$(realpath "$1")
export LC_ALL=C.UTF-8
failed=0
fail() { echo "gateway_under_systemd: FAILED: $*" >&2; failed=1; }
step() { echo "gateway_under_systemd: $*"; }
[[ $EUID == 0 ]] || { echo "gateway_under_systemd: needs root (systemd-nspawn)" >&2; exit 1; }
for tool in mmdebstrap systemd-nspawn nsenter flock dpkg-deb; do
  command -v "$tool" >/dev/null ||
    { echo "gateway_under_systemd: $tool is not installed (tools/setup-debian installs it)" >&2; exit 1; }
done

# The root: the packages it holds name it, so a change of the package's dependencies builds a new one.
depends=$(dpkg-deb --field "$deb" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/:.*//' | tr -d ' ' | grep . | sort -u)
include=$(printf '%s\n' systemd systemd-sysv dbus socat $depends | sort -u | paste -sd, -)
cache=${QUELDRA_SYSTEMD_ROOT_CACHE:-/var/cache/queldra-systemd-test}
mkdir -p "$cache"
root=$cache/bookworm-$(echo "$include" | sha256sum | cut -c1-16)
(
  flock 9
  if [[ ! -d $root ]]; then
    step "building the Debian 12 root ($include) in $root"
    rm -rf "$root.new"
    start=$(date +%s)
    mmdebstrap --quiet --variant=minbase --include="$include" --mode=root bookworm "$root.new" >&2 ||
      { rm -rf "$root.new"; exit 1; }
    mv -T "$root.new" "$root"
    step "the root took $(($(date +%s) - start)) s"
  fi
) 9>"$cache/lock"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/queldra-systemd.XXXXXX")
machine=queldra-test-$$
cgroup_base=
for base in /sys/fs/cgroup /sys/fs/cgroup/unified; do
  [[ $(stat -fc %T "$base" 2>/dev/null) == cgroup2fs ]] && { cgroup_base=$base; break; }
done
[[ -n $cgroup_base ]] || { echo "gateway_under_systemd: no cgroup2 hierarchy under /sys/fs/cgroup" >&2; exit 1; }
cgroup=$cgroup_base/$machine
nspawn_pid=

# Every process of the cgroup and those below it.
cgroup_pids() { find "$cgroup" -name cgroup.procs -exec cat {} + 2>/dev/null; }
cleanup() {
  set +e
  if [[ -n $nspawn_pid ]] && kill -0 "$nspawn_pid" 2>/dev/null; then
    kill -TERM "$nspawn_pid"  # nspawn powers the container off
    for _ in $(seq 150); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  if [[ -d $cgroup ]]; then
    for pid in $(cgroup_pids); do kill -KILL "$pid" 2>/dev/null; done
    for _ in $(seq 50); do [[ -z $(cgroup_pids) ]] && break; sleep 0.1; done
    find "$cgroup" -depth -type d -exec rmdir {} + 2>/dev/null
    [[ -d $cgroup ]] && echo "gateway_under_systemd: could not remove $cgroup" >&2
  fi
  [[ -n $nspawn_pid ]] && wait "$nspawn_pid" 2>/dev/null
  rm -rf "/run/systemd/nspawn/propagate/$machine"
  # nspawn's lock on the root, left behind when it had to be killed (the run lock keeps others off it).
  [[ -n $nspawn_pid ]] && rm -f "/run/systemd/nspawn/locks/inode-$(stat -c %d:%i "$root")"
  rmdir /run/systemd/nspawn/propagate /run/systemd/nspawn/locks /run/systemd/nspawn 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# The package, and the same package a version later for the upgrade.
mkdir "$scratch/packages" "$scratch/unpacked"
cp "$deb" "$scratch/packages/queldra.deb"
dpkg-deb --raw-extract "$deb" "$scratch/unpacked/queldra"
version=$(dpkg-deb --field "$deb" Version)
sed -i "s/^Version: .*/Version: $version+upgrade/" "$scratch/unpacked/queldra/DEBIAN/control"
dpkg-deb --root-owner-group --build "$scratch/unpacked/queldra" "$scratch/packages/queldra-upgrade.deb" >/dev/null
# QREDIR's request #1 for TIMESRV at 9600 bps (divisor 12): start byte, kind T, sequence, length, payload,
# the CRC-16 of kind to payload, low byte first.
printf '\xa5\x54\x01\x09\x0c\x00TIMESRV\x72\x95' >"$scratch/packages/request.bin"

# One container at a time on the cached root: nspawn locks it, and a second run would find it busy.
exec 8>"$cache/run.lock"
flock 8
step "booting $root"
mkdir "$cgroup"
(
  echo "$BASHPID" >"$cgroup/cgroup.procs"
  SYSTEMD_NSPAWN_UNIFIED_HIERARCHY=1 exec systemd-nspawn --quiet --boot --private-network --volatile=overlay \
    --register=no --keep-unit --system-call-filter=bpf --console=read-only --machine="$machine" \
    --directory="$root" --bind-ro="$scratch/packages:/srv/queldra"
) >"$scratch/boot.log" 2>&1 </dev/null &
nspawn_pid=$!
# The container's PID 1: the process below the cgroup that is 1 in its own namespace.
pid1=
for _ in $(seq 300); do
  for pid in $(cgroup_pids); do
    [[ $(awk '/^NSpid:/ {print $NF}' "/proc/$pid/status" 2>/dev/null) == 1 ]] && pid1=$pid
  done
  [[ -n $pid1 ]] && break
  kill -0 "$nspawn_pid" 2>/dev/null || break
  sleep 0.1
done
[[ -n $pid1 ]] || { cat "$scratch/boot.log" >&2; echo "gateway_under_systemd: the container did not start" >&2; exit 1; }
inside() { nsenter --target "$pid1" --all -- env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"; }
# Until systemd has marked the root as booted by it (offline) and its bus is there, systemctl cannot ask;
# then --wait waits for the boot to end.
for _ in $(seq 300); do
  state=$(inside timeout 60 systemctl is-system-running --wait 2>&1 || true)
  [[ $state == offline || $state == *"connect to bus"* ]] || break
  sleep 0.2
done
[[ $state == running || $state == degraded ]] ||
  { tail -30 "$scratch/boot.log" >&2; echo "gateway_under_systemd: the container's systemd is '$state'" >&2; exit 1; }
[[ $state == running ]] || inside systemctl --failed --no-legend >&2
unit=queldra-gateway@ttyQ0.service
active() { inside systemctl is-active "$@" 2>/dev/null || true; }
enabled() { inside systemctl is-enabled "$@" 2>/dev/null || true; }
# The gateways running, from the installed program or from one deleted since ("... (deleted)").
gateway_processes() {
  # shellcheck disable=SC2016
  inside sh -c 'for p in /proc/[0-9]*; do case "$(readlink $p/exe)" in /usr/bin/queldra-gateway*) echo ${p#/proc/};; esac; done'
}

step "install"
inside dpkg --install /srv/queldra/queldra.deb >"$scratch/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$scratch/dpkg.log")"
[[ $(enabled "$unit") == disabled ]] || fail "installed, $unit is '$(enabled "$unit")', not disabled"
[[ -z $(inside sh -c 'ls /etc/systemd/system/*.wants/ | grep queldra; true') ]] || fail "the install enabled an instance"
[[ -z $(gateway_processes) ]] || fail "the install started a gateway"
inside test -f /etc/default/queldra-gateway || fail "the package has no /etc/default/queldra-gateway"

step "enable"
# The line: socat's two pseudo-terminals, one for the gateway (group dialout, as a serial port is), one for
# the test's end.
inside systemd-run --quiet --unit=queldra-line socat PTY,link=/dev/ttyQ0,rawer,group-late=dialout,perm-late=0660 \
  PTY,link=/dev/ttyQ1,rawer
for _ in $(seq 50); do inside test -e /dev/ttyQ1 && break; sleep 0.1; done
inside sh -c 'cat >>/etc/default/queldra-gateway' <<'EOF'
TZ=Europe/Berlin
QUELDRA_HOSTS=timesrv=127.0.0.1:9
QUELDRA_TIMEOUT_MS=500
EOF
inside sh -c 'echo "QUELDRA_GATEWAY_OPTIONS=--baud 19200" >/etc/default/queldra-gateway@ttyQ0'
inside systemctl enable --now --quiet "$unit" || fail "systemctl enable --now $unit"
journal() { inside journalctl --no-pager --quiet --output=cat -u "$1"; }
# Whether the unit's journal holds the text (read whole: grep -q would end the pipe early).
journal_has() { [[ $(journal "$1") == *"$2"* ]]; }
for _ in $(seq 50); do journal_has "$unit" serving && break; sleep 0.1; done
start_line=$(journal "$unit" | grep serving || true)
[[ $start_line == *"serving /dev/ttyQ0 at 19200 bps; local time of Europe/Berlin (CE"* ]] ||
  fail "the journal's start line is '$start_line': not the instance's speed and the shared file's zone"
# A request over the line: nothing listens at the server's port, so the answer is an error frame, and the
# journal has the request's line.
reply=$(inside timeout 10 sh -c 'exec 3<>/dev/ttyQ1; cat /srv/queldra/request.bin >&3; head -c 8 <&3 | od -An -tx1' |
  tr -d ' \n' || true)
[[ $reply == a552* ]] || fail "no reply frame to a request over the line: '$reply'"
journal_has "$unit" '#1 TIMESRV' || fail "the journal has no line for the request: $(journal "$unit")"
step "the request's line: $(journal "$unit" | grep -F '#1 TIMESRV' || true)"

step "sandbox"
pid=$(inside systemctl show --property=MainPID --value "$unit")
status=$(inside cat "/proc/$pid/status")
uid=$(awk '/^Uid:/ {print $2}' <<<"$status")
dialout=$(inside getent group dialout | cut -d: -f3)
((uid >= 61184 && uid <= 65519)) || fail "the gateway runs as uid $uid, not a dynamic user"
grep -Eq "^Groups:.*\\b$dialout\\b" <<<"$status" || fail "the gateway is not in dialout ($dialout): $(grep Groups <<<"$status")"
for cap in CapInh CapPrm CapEff CapBnd CapAmb; do
  grep -q "^$cap:[[:space:]]*0000000000000000$" <<<"$status" || fail "the gateway has capabilities: $(grep "^$cap" <<<"$status")"
done
# Writes as the gateway's user in the gateway's mount namespace: its private /tmp and /var/tmp, and nowhere
# else.
for dir in / /run /run/lock /run/systemd /run/user /etc /etc/default /usr /usr/local /var /var/lib /var/cache \
  /var/log /var/spool /var/mail /root /home /srv /opt /mnt /media /dev/mqueue /tmp /var/tmp /dev/shm; do
  if inside nsenter --target "$pid" --mount --setuid "$uid" --setgid "$uid" -- sh -c "echo x >$dir/.queldra-probe" 2>/dev/null; then
    [[ $dir == /tmp || $dir == /var/tmp ]] || fail "the gateway's user can write in $dir"
  else
    [[ $dir != /tmp && $dir != /var/tmp ]] || fail "the gateway's user cannot write in its private $dir"
  fi
done
inside systemctl stop "$unit"
left=$(inside find / -xdev -uid "$uid" 2>/dev/null; inside find /dev/shm /run -uid "$uid" 2>/dev/null)
[[ -z $left ]] || fail "the gateway's user left files after the stop: $left"
inside systemctl start "$unit"

step "a missing device"
# The restarts come every 3 s here rather than 5, so that the bound is reached in 15 s: still more than 2 s
# apart, so that systemd's default limit (5 starts in 10 s) is not what stops them.
inside mkdir -p /etc/systemd/system/queldra-gateway@ttyQ9.service.d
inside sh -c 'printf "[Service]\nRestartSec=3s\n" >/etc/systemd/system/queldra-gateway@ttyQ9.service.d/sooner.conf'
inside systemctl daemon-reload
inside systemctl start queldra-gateway@ttyQ9.service 2>/dev/null || true
for _ in $(seq 250); do [[ $(active queldra-gateway@ttyQ9.service) == failed ]] && break; sleep 0.1; done
restarts=$(inside systemctl show --property=NRestarts --value queldra-gateway@ttyQ9.service)
[[ $(active queldra-gateway@ttyQ9.service) == failed ]] ||
  fail "a missing device leaves queldra-gateway@ttyQ9 '$(active queldra-gateway@ttyQ9.service)', not failed"
((restarts >= 1 && restarts <= 5)) || fail "a missing device was restarted $restarts times"
sleep 3.5  # longer than RestartSec: a restart still to come would show
[[ $(inside systemctl show --property=NRestarts --value queldra-gateway@ttyQ9.service) == "$restarts" ]] ||
  fail "a missing device is still being restarted"
journal_has queldra-gateway@ttyQ9.service '/dev/ttyQ9: No such file or directory: check the path' ||
  fail "no clear line for a missing device: $(journal queldra-gateway@ttyQ9.service | tail -3)"
step "a missing device: $restarts restarts, then failed"

step "upgrade"
before=$(inside systemctl show --property=MainPID --value "$unit")
inside dpkg --install /srv/queldra/queldra-upgrade.deb >"$scratch/dpkg.log" 2>&1 </dev/null ||
  fail "the upgrade: $(cat "$scratch/dpkg.log")"
after=$(inside systemctl show --property=MainPID --value "$unit")
[[ $(active "$unit") == active && $after != 0 && $after != "$before" ]] ||
  fail "the upgrade did not restart $unit (MainPID $before, then $after, $(active "$unit"))"
inside grep -q '^TZ=Europe/Berlin' /etc/default/queldra-gateway || fail "the upgrade lost the changed settings"

step "remove"
inside dpkg --remove queldra >"$scratch/dpkg.log" 2>&1 || fail "dpkg -r: $(cat "$scratch/dpkg.log")"
[[ -z $(gateway_processes) ]] || fail "a gateway runs after the package was removed: pid $(gateway_processes)"
[[ $(active "$unit") != active ]] || fail "$unit is active after the package was removed"

step "purge"
inside dpkg --purge queldra >"$scratch/dpkg.log" 2>&1 || fail "dpkg -P: $(cat "$scratch/dpkg.log")"
links=$(inside sh -c 'ls -d /etc/systemd/system/*.wants/queldra-gateway@* 2>/dev/null; true')
[[ -z $links ]] || fail "purge left the links $links"
settings=$(inside sh -c 'ls -d /etc/default/queldra-gateway* 2>/dev/null; true')
[[ -z $settings ]] || fail "purge left the settings $settings"

step "reinstall"
inside dpkg --install /srv/queldra/queldra.deb >"$scratch/dpkg.log" 2>&1 || fail "dpkg -i again: $(cat "$scratch/dpkg.log")"
[[ $(enabled "$unit") == disabled ]] || fail "reinstalled, $unit is '$(enabled "$unit")', not disabled"
[[ -z $(gateway_processes) ]] || fail "the reinstall started a gateway"

if ((failed)); then
  echo "--- the journal of the gateway's units:" >&2
  inside journalctl --no-pager -u 'queldra-gateway@*' | tail -40 >&2
  exit 1
fi
step "every step passed"
