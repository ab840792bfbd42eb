#!/usr/bin/env bash
# End-to-end runs of tolsa-bridge with real processes: mosquitto on a free
# port of 127.0.0.1 with a config written here, and bridges in "machines"
# that are private areas, each in its own mount and IPC namespace (tmpfs on
# /kestor and /dev/shm) sharing the loopback network. Nothing leaves
# 127.0.0.0/8. Each machine's producer is the e2e agent, which loads the
# library; the bridges only observe. Usage: bridge-test.sh native|wine
# Needs root; exits 77 (skipped) without it, without mosquitto, or (wine)
# without the Windows build.
set -euo pipefail
mode=${1:-native}
bin=${TOLSA_BIN:?TOLSA_BIN: the directory of tolsa-bridge and tolsa}
skip() { echo "skipped: $1"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root for private namespaces"
command -v mosquitto >/dev/null || skip "no mosquitto"
if [ "$mode" = wine ]; then
  winbin=${TOLSA_WINDOWS_BIN:?}
  [ -f "$winbin/tolsa-bridge.exe" ] || skip "no $winbin/tolsa-bridge.exe"
fi

work=$(mktemp -d /tmp/tolsa-bridge-test.XXXXXX)
# mosquitto started as root runs as the user mosquitto: it must read its files here.
chmod 0755 "$work"
declare -A side=() broker=() producer_pid=() producer_fd=()
pids=()
cleanup() {
  exec 2>/dev/null  # no job notices for what is killed here
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  for pid in "${side[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

# ---- helpers -----------------------------------------------------------------

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# wait_until SECONDS COMMAND...: polls every 50 ms.
wait_until() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.05
  done
}

# start_broker NAME PORT [CONFIG LINE]...
start_broker() {
  local name=$1 port=$2; shift 2
  { echo "listener $port 127.0.0.1"; echo "persistence false"; printf '%s\n' "$@"
    printf '%s\n' "$@" | grep -q '^allow_anonymous' || echo "allow_anonymous true"; } >"$work/$name.conf"
  mosquitto -c "$work/$name.conf" >"$work/$name.log" 2>&1 &
  broker[$name]=$!
  pids+=($!)
  wait_until 5 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" || { cat "$work/$name.log" >&2; fail "broker $name did not start"; }
}
stop_broker() { kill -9 "${broker[$1]}" 2>/dev/null || true; wait "${broker[$1]}" 2>/dev/null || true; }

# new_side NAME [WINEPREFIX]: a machine of its own with the definitions in
# $work/defs. With a wine prefix, the side sees a private overlay of it: wine
# names its server in a file of the prefix, so a shared prefix would join a
# wineserver of another namespace, which opens files in that one's /kestor.
new_side() {
  mkdir -p "$work/overlay-$1"
  unshare --mount --ipc --propagation private bash -c '
    mount -t tmpfs kestor /kestor && mount -t tmpfs shm /dev/shm &&
    if [ -n "$3" ]; then
      mount -t tmpfs overlay "$4" && mkdir "$4/upper" "$4/work" &&
      mount -t overlay overlay -o "lowerdir=$3,upperdir=$4/upper,workdir=$4/work" "$3" &&
      rm -f "$3/wineserver"
    fi &&
    cp "$1"/*.mem /kestor/ && : >"$2" && exec sleep 3600' _ "$work/defs" "$work/side-$1.ready" "${2:-}" "$work/overlay-$1" \
    2>"$work/side-$1.err" &
  side[$1]=$!
  wait_until 5 test -e "$work/side-$1.ready" || fail "side $1 did not start: $(cat "$work/side-$1.err")"
}
in_side() { local name=$1; shift; nsenter -t "${side[$name]}" -m -i -- "$@"; }

# bridge SIDE LOG ARGUMENTS...: starts a bridge; its pid in $last_pid.
bridge() {
  local name=$1 log=$2; shift 2
  # nsenter itself becomes the bridge, so $! is the bridge's pid.
  nsenter -t "${side[$name]}" -m -i -- "$bin/tolsa-bridge" "$@" >"$work/$log" 2>&1 &
  last_pid=$!
  pids+=($!)
}
# producer SIDE [COMMAND...]: the agent (default: the native one) as the
# side's producer; it runs until stop_producer closes its input.
producer() {
  local name=$1; shift
  local command=("$@")
  [ ${#command[@]} -gt 0 ] || command=("$bin/tolsa_agent")
  rm -f "$work/agent-$name.in"; mkfifo "$work/agent-$name.in"
  nsenter -t "${side[$name]}" -m -i -- "${command[@]}" <"$work/agent-$name.in" >"$work/agent-$name.out" 2>&1 &
  producer_pid[$name]=$!
  pids+=($!)
  local fd
  exec {fd}>"$work/agent-$name.in"
  producer_fd[$name]=$fd
  echo ping >&"$fd"
  wait_until 30 grep -q pong "$work/agent-$name.out" || fail "producer $name did not start: $(cat "$work/agent-$name.out")"
}
stop_producer() {
  local fd=${producer_fd[$1]} pid=${producer_pid[$1]}
  echo exit >&"$fd"
  exec {fd}>&-
  wait_until 30 bash -c "! kill -0 $pid" || { fail "producer $1 did not exit"; kill -9 "$pid"; }
  wait "$pid" 2>/dev/null || true
}
get() { in_side "$1" "$bin/tolsa" get "$2"; }
raw() { in_side "$1" "$bin/tolsa" get "$2" --raw; }
set_value() { in_side "$1" "$bin/tolsa" set "$2" "$3"; }

# subscribe LOG PORT ARGS...: records "topic payload" lines of what matches.
subscribe() {
  local log=$1 port=$2; shift 2
  mosquitto_sub -h 127.0.0.1 -p "$port" -v "$@" >"$work/$log" 2>&1 &
  pids+=($!)
  last_pid=$!
}
has_line() { grep -qxF -- "$2" "$work/$1"; }
# retained PORT TOPIC [ARGS]: the retained payload of TOPIC, as it is now.
retained() {
  local port=$1 topic=$2; shift 2
  mosquitto_sub -h 127.0.0.1 -p "$port" -t "$topic" --retained-only -W 1 -C 1 "$@" 2>/dev/null || true
}
same_raw() { [ "$(raw "$1" "$3")" = "$(raw "$2" "$3")" ]; }
# Checks for wait_until, evaluated on every try.
value_is() { [ "$(get "$1" "$2")" = "$3" ]; }
retained_is() { local port=$1 topic=$2 want=$3; shift 3; [ "$(retained "$port" "$topic" "$@")" = "$want" ]; }
lines_at_least() { [ "$(wc -l <"$work/$1")" -ge "$2" ]; }
count_is() { [ "$(grep -cxF -- "$2" "$work/$1")" = "$3" ]; }

mkdir -p "$work/defs"
# A variable of every letter, and one of a letter the library gives size 0.
printf '%s\n' 'Text=$' 'Byte=B' 'Half=H' 'Octet=O' 'Mode=M' 'Word=W' 'Long=L' 'Real=D' 'Other=X' 'Pump/1/Speed=L' >"$work/defs/iorsh.mem"
printf '%s\n' 'Setpoint=D' 'Label=$' >"$work/defs/memsh.mem"

long63=$(printf 'x%.0s' $(seq 1 62))Z
# name, value given, value `tolsa get` prints for it
cases=(
  "IORSH_Text|$long63|$long63"
  "IORSH_Byte|255|255"
  "IORSH_Half|0x7f|127"
  "IORSH_Octet|1|1"
  "IORSH_Mode|65535|65535"
  "IORSH_Word|0x1234|4660"
  "IORSH_Long|-2147483648|-2147483648"
  "IORSH_Real|0.1|0.1"
  "MEMSH_Setpoint|-1e-300|-1e-300"
  "MEMSH_Label|with spaces and \"quotes\"|with spaces and \"quotes\""
)

# ---- native ------------------------------------------------------------------

run_native() {
  local port; port=$(free_port)
  start_broker main "$port"
  new_side a; new_side b
  producer a; producer b
  # What the producers' start-up logged: no bridge may change a byte of it.
  local log_a; log_a=$(in_side a base64 -w0 /kestor/tolsa_log.txt)
  [ -n "$log_a" ] || fail "the producer of A logged nothing"

  # A command left retained (by mistake, or by a dashboard that retains
  # everything) is never applied: it would replay at every connect.
  mosquitto_pub -h 127.0.0.1 -p "$port" -r -t a/set/IORSH_Word -m 99

  # A publishes and accepts sets of IORSH_*; B mirrors A.
  subscribe all.log "$port" -t 'a/#' -t 'b/#'
  local sub_all=$last_pid
  # Subscribed (it has the retained command) before any bridge can refuse it.
  wait_until 5 has_line all.log "a/set/IORSH_Word 99" || fail "the subscriber did not get the retained command"
  bridge a bridge-a.log --broker "mqtt://127.0.0.1:$port" --root a --writable 'IORSH_*' --interval 5 --verbose
  local bridge_a=$last_pid
  bridge b bridge-b.log --broker "mqtt://127.0.0.1:$port" --root b --mirror a --interval 5
  local bridge_b=$last_pid
  wait_until 5 has_line all.log "a/status online" && wait_until 5 has_line all.log "b/status online" ||
    fail "bridges did not come online: $(cat "$work/bridge-a.log" "$work/bridge-b.log")"
  if wait_until 5 grep -qF 'a/error {"topic":"a/set/IORSH_Word","payload":"99","error":"retained command ignored: a/set/IORSH_Word"}' "$work/all.log" &&
     grep -qF 'refused a/set/IORSH_Word: retained command ignored' "$work/bridge-a.log" && value_is a IORSH_Word 0; then
    ok "a retained set is not applied: on a/error and in the --verbose log"
  else
    fail "retained set: IORSH_Word=$(get a IORSH_Word); $(grep error "$work/all.log"); $(cat "$work/bridge-a.log")"
  fi
  mosquitto_pub -h 127.0.0.1 -p "$port" -r -n -t a/set/IORSH_Word

  # -- every letter, A to B, same bytes
  local entry name value shown
  for entry in "${cases[@]}"; do
    IFS='|' read -r name value shown <<<"$entry"
    set_value a "$name" "$value" || fail "tolsa set $name $value"
  done
  for entry in "${cases[@]}"; do
    IFS='|' read -r name value shown <<<"$entry"
    if wait_until 5 same_raw a b "$name" && [ "$(get b "$name")" = "$shown" ]; then
      ok "$name=$value reaches B with the same bytes ($(raw b "$name"))"
    else
      fail "$name: A has $(raw a "$name"), B has $(raw b "$name")"
    fi
    has_line all.log "a/value/$name $shown" || fail "a/value/$name was not published as '$shown'"
  done
  [ "$(retained "$port" a/value/IORSH_Other)" = "" ] || fail "a size-0 value is not empty"

  # -- set: allowed, and refused without a change
  mosquitto_pub -h 127.0.0.1 -p "$port" -t a/set/IORSH_Long -m 123456
  if wait_until 5 value_is a IORSH_Long 123456 && wait_until 5 value_is b IORSH_Long 123456; then
    ok "a/set/IORSH_Long writes A, and B follows"
  else
    fail "a/set/IORSH_Long: A has $(get a IORSH_Long), B has $(get b IORSH_Long)"
  fi
  wait_until 5 has_line all.log "a/value/IORSH_Long 123456" || fail "the set value was not published"
  local refusals=(
    "MEMSH_Setpoint|5|MEMSH_Setpoint is not writable"
    "IORSH_Nope|5|no variable named IORSH_Nope"
    "IORSH_Long|abc|cannot set IORSH_Long (type L): "
    "IORSH_Byte|256|cannot set IORSH_Byte (type B): "
    "IORSH_Text|${long63}y|cannot set IORSH_Text (type \$): "
  )
  local before_a before_b why topic line
  before_a=$(in_side a "$bin/tolsa" dump); before_b=$(in_side b "$bin/tolsa" dump)
  subscribe errors.log "$port" -t a/error
  local sub_errors=$last_pid
  sleep 0.2
  for entry in "${refusals[@]}"; do
    IFS='|' read -r name value why <<<"$entry"
    mosquitto_pub -h 127.0.0.1 -p "$port" -t "a/set/$name" -m "$value"
  done
  wait_until 5 lines_at_least errors.log ${#refusals[@]} || fail "not every refusal reached a/error"
  for entry in "${refusals[@]}"; do
    IFS='|' read -r name value why <<<"$entry"
    topic="a/set/$name"
    line=$(grep -F "\"topic\":\"$topic\"" "$work/errors.log" | grep -F "\"payload\":\"$value\"" || true)
    if [[ "$line" == *"\"error\":\"$why"* ]]; then ok "refused $topic '$value': ${why}…"
    else fail "no refusal of $topic '$value' with '$why' in: $(cat "$work/errors.log")"; fi
  done
  # Payloads a command line cannot carry: a NUL inside a string, and more
  # bytes than any value is written as. Refused, named, the bridge stays up.
  printf 'a\0b' >"$work/nul.bin"
  head -c 2000 /dev/zero | tr '\0' 7 >"$work/long.bin"
  : >"$work/errors.log"
  mosquitto_pub -h 127.0.0.1 -p "$port" -t a/set/IORSH_Text -f "$work/nul.bin"
  mosquitto_pub -h 127.0.0.1 -p "$port" -t a/set/IORSH_Long -f "$work/long.bin"
  if wait_until 5 lines_at_least errors.log 2 &&
     grep -qF '"error":"cannot set IORSH_Text (type $): the text holds a NUL byte at offset 1"' "$work/errors.log" &&
     grep -qF '"error":"the payload is 2000 bytes; no value is written as more than 1024"' "$work/errors.log"; then
    ok "a NUL in a string and a 2000-byte payload: refused on a/error"
  else
    fail "NUL and long payloads: $(cat "$work/errors.log")"
  fi
  sleep 0.2
  [ "$(in_side a "$bin/tolsa" dump)" = "$before_a" ] || fail "a refused set changed A"
  [ "$(in_side b "$bin/tolsa" dump)" = "$before_b" ] || fail "a refused set changed B"
  kill "$sub_errors"
  kill -0 "$bridge_a" || fail "bridge A did not survive the refused payloads"

  # Bytes >= 0x80 are a string's data (a Windows program writes its code page).
  printf 'caf\xe9' >"$work/cp1252.bin"
  mosquitto_pub -h 127.0.0.1 -p "$port" -t a/set/IORSH_Text -f "$work/cp1252.bin"
  text_raw_starts() { [[ "$(raw "$1" IORSH_Text)" == 636166e900* ]]; }
  wait_until 5 text_raw_starts a && wait_until 5 text_raw_starts b && ok "a byte 0xe9 in a string is set, and mirrored" ||
    fail "0xe9: A has $(raw a IORSH_Text), B $(raw b IORSH_Text)"

  # A name with '/': set through ROOT/set/#, mirrored through value/#.
  mosquitto_pub -h 127.0.0.1 -p "$port" -t a/set/IORSH_Pump/1/Speed -m 1500
  wait_until 5 value_is a IORSH_Pump/1/Speed 1500 && wait_until 5 value_is b IORSH_Pump/1/Speed 1500 &&
    ok "a/set/IORSH_Pump/1/Speed sets the name with '/', and B mirrors it" ||
    fail "name with '/': A $(get a IORSH_Pump/1/Speed), B $(get b IORSH_Pump/1/Speed); $(tail -3 "$work/bridge-a.log")"

  # -- the broker dies and comes back: reconnect, birth again, values flow
  stop_broker main
  sleep 0.3
  start_broker main "$port"
  if wait_until 10 retained_is "$port" a/status online && wait_until 10 retained_is "$port" b/status online; then
    ok "both bridges reconnected and said online"
  else
    fail "no reconnect: $(tail -3 "$work/bridge-a.log")"
  fi
  [ "$(retained "$port" a/value/IORSH_Long)" = 123456 ] || fail "no birth after the reconnect: a/value/IORSH_Long is '$(retained "$port" a/value/IORSH_Long)'"
  grep -q "retrying in 100 ms" "$work/bridge-a.log" || fail "no retry logged: $(cat "$work/bridge-a.log")"
  set_value a IORSH_Long 77
  wait_until 5 value_is b IORSH_Long 77 && ok "values flow again after the reconnect" || fail "B did not get 77 after the reconnect"

  # -- mirror both ways: no echo
  kill "$bridge_a" "$bridge_b"; wait "$bridge_a" "$bridge_b" || fail "a bridge did not exit 0 on SIGTERM"
  [ "$(retained "$port" a/status)" = offline ] && ok "SIGTERM: offline, exit 0" || fail "no offline after SIGTERM"
  bridge a bridge-a2.log --broker "mqtt://127.0.0.1:$port" --root a --mirror b --interval 2
  bridge_a=$last_pid
  bridge b bridge-b2.log --broker "mqtt://127.0.0.1:$port" --root b --mirror a --interval 2
  bridge_b=$last_pid
  wait_until 5 retained_is "$port" a/status online && wait_until 5 retained_is "$port" b/status online ||
    fail "the mirroring bridges did not come online"
  sleep 0.3
  subscribe echo.log "$port" -R -t 'a/value/#' -t 'b/value/#'
  local sub_echo=$last_pid
  sleep 0.3
  local i
  for i in 1 2 3 4 5; do
    set_value a IORSH_Long "$((1000 + i))"
    set_value b MEMSH_Setpoint "$i.5"
    sleep 0.02
  done
  wait_until 5 value_is b IORSH_Long 1005 && wait_until 5 value_is a MEMSH_Setpoint 5.5 ||
    fail "mirrored values did not settle: B IORSH_Long=$(get b IORSH_Long), A MEMSH_Setpoint=$(get a MEMSH_Setpoint)"
  sleep 1
  local settled; settled=$(wc -l <"$work/echo.log")
  sleep 1
  local later; later=$(wc -l <"$work/echo.log")
  # Ten writes, each published once by its own side, never back.
  if [ "$later" = "$settled" ] && [ "$settled" = 10 ] &&
     ! grep -q '^b/value/IORSH_Long' "$work/echo.log" && ! grep -q '^a/value/MEMSH_Setpoint' "$work/echo.log"; then
    ok "mirror both ways: $settled messages for 10 writes, none echoed"
  else
    fail "echo: $settled then $later messages: $(sort "$work/echo.log" | uniq -c)"
  fi
  kill "$sub_echo"
  # What A cannot take from the mirror goes to a/error, and changes nothing.
  subscribe mirror-errors.log "$port" -t a/error
  local byte_before; byte_before=$(raw a IORSH_Byte)
  sleep 0.2
  mosquitto_pub -h 127.0.0.1 -p "$port" -t b/value/IORSH_Nope -m 1
  mosquitto_pub -h 127.0.0.1 -p "$port" -t b/value/IORSH_Byte -m 300
  if wait_until 5 lines_at_least mirror-errors.log 2 &&
     grep -q '"topic":"b/value/IORSH_Nope".*"error":"no variable named IORSH_Nope"' "$work/mirror-errors.log" &&
     grep -q '"topic":"b/value/IORSH_Byte".*"error":"cannot set IORSH_Byte (type B): ' "$work/mirror-errors.log"; then
    ok "mirror: an unknown name and a value that does not fit go to a/error"
  else
    fail "mirror refusals: $(cat "$work/mirror-errors.log")"
  fi
  [ "$(raw a IORSH_Byte)" = "$byte_before" ] || fail "a refused mirrored value changed IORSH_Byte to $(raw a IORSH_Byte)"

  # -- kill -9: the broker publishes the will
  kill -9 "$bridge_a"; { wait "$bridge_a"; } 2>/dev/null || true
  wait_until 5 retained_is "$port" a/status offline && ok "kill -9: the will says offline" || fail "no will after kill -9"
  kill "$bridge_b"
  kill "$sub_all"

  # -- bad command lines: status 2, naming what was wrong
  local out status
  for entry in "--broker|http://x|http://x" "--interval|0|--interval" "--password-file|$work/none|$work/none" "--qos|9|--qos"; do
    IFS='|' read -r name value why <<<"$entry"
    status=0; out=$(in_side a "$bin/tolsa-bridge" "$name" "$value" 2>&1) || status=$?
    [ "$status" = 2 ] && [[ "$out" == *"$why"* ]] && ok "$name $value: status 2" || fail "$name $value: status $status, '$out'"
  done

  # -- -h anywhere, after an operand too: the help with the exit statuses, status 0
  status=0; out=$("$bin/tolsa-bridge" stray -h 2>&1) || status=$?
  [ "$status" = 0 ] && [[ "$out" == "usage: tolsa-bridge"* && "$out" == *"6 a part this build"* ]] &&
    ok "-h after an operand: the help" || fail "-h after an operand: status $status, '$out'"

  # -- an observer: started before any producer it makes no area and waits;
  # it follows the producers as they leave and come back.
  new_side c
  subscribe spb.log "$port" -t 'spBv1.0/G/#' -F '%t'
  local sub_spb=$last_pid
  bridge c bridge-c.log --broker "mqtt://127.0.0.1:$port" --root c --interval 5
  local bridge_c=$last_pid
  bridge c bridge-c-spb.log --broker "mqtt://127.0.0.1:$port" --sparkplug G/c --interval 5
  local bridge_spb=$last_pid
  wait_until 5 retained_is "$port" c/status "no area" && ok "no producer: connected, c/status 'no area'" ||
    fail "no area: c/status '$(retained "$port" c/status)'; $(cat "$work/bridge-c.log")"
  sleep 0.5
  count_is spb.log spBv1.0/G/NBIRTH/c 0 && ok "no producer: the Sparkplug node publishes no NBIRTH" ||
    fail "an NBIRTH without an area: $(cat "$work/spb.log")"
  status=0; in_side c "$bin/tolsa" get IORSH_Long >/dev/null 2>&1 || status=$?
  [ "$status" = 3 ] && [ -z "$(in_side c ls /dev/shm)" ] && in_side c test ! -e /kestor/tolsa_log.txt &&
    ok "the waiting bridge made no area and no log (tolsa get: status 3, /dev/shm empty)" || fail "the bridge made an area: status $status, $(in_side c ls /dev/shm)"
  grep -q 'no process has the variables mapped' "$work/bridge-c.log" || fail "the bridge did not say why it waits: $(cat "$work/bridge-c.log")"
  local round
  for round in 1 2; do
    producer c
    set_value c IORSH_Long "$round"
    if wait_until 5 retained_is "$port" c/status online && wait_until 5 retained_is "$port" c/value/IORSH_Long "$round"; then
      ok "producer $round came: online, values published"
    else
      fail "producer $round: c/status '$(retained "$port" c/status)'; $(tail -3 "$work/bridge-c.log")"
    fi
    wait_until 5 count_is spb.log spBv1.0/G/NBIRTH/c "$round" && ok "producer $round came: NBIRTH $round" ||
      fail "NBIRTH after producer $round: $(sort "$work/spb.log" | uniq -c)"
    stop_producer c
    wait_until 5 retained_is "$port" c/status "no area" && ok "producer $round left: 'no area' again" ||
      fail "after the producer left: c/status '$(retained "$port" c/status)'"
    wait_until 5 count_is spb.log spBv1.0/G/NDEATH/c "$round" && ok "producer $round left: NDEATH $round" ||
      fail "NDEATH after producer $round left: $(sort "$work/spb.log" | uniq -c)"
  done
  kill -0 "$bridge_c" && kill -0 "$bridge_spb" && kill "$bridge_c" "$bridge_spb" && wait "$bridge_c" "$bridge_spb" &&
    ok "the waiting bridges stop cleanly" || fail "bridge C did not wait or stop cleanly"
  kill "$sub_spb"

  # -- password authentication
  local aport; aport=$(free_port)
  mosquitto_passwd -c -b "$work/passwords" bridge 'right horse' >/dev/null
  chmod 0644 "$work/passwords"
  start_broker auth "$aport" "password_file $work/passwords" "allow_anonymous false"
  printf 'right horse\n' >"$work/good.pw"; printf 'wrong\n' >"$work/bad.pw"
  bridge a auth-good.log --broker "mqtt://127.0.0.1:$aport" --root auth --username bridge --password-file "$work/good.pw" --qos 1
  local good=$last_pid
  TOLSA_MQTT_PASSWORD='right horse' bridge b auth-env.log --broker "mqtt://127.0.0.1:$aport" --root authenv --username bridge
  local env=$last_pid
  bridge b auth-bad.log --broker "mqtt://127.0.0.1:$aport" --root authbad --username bridge --password-file "$work/bad.pw"
  local bad=$last_pid
  local creds=(-u bridge -P 'right horse')
  wait_until 5 retained_is "$aport" auth/status online "${creds[@]}" && ok "password from a file" || fail "no login with the password file: $(cat "$work/auth-good.log")"
  wait_until 5 retained_is "$aport" authenv/status online "${creds[@]}" && ok "password from TOLSA_MQTT_PASSWORD" || fail "no login with TOLSA_MQTT_PASSWORD: $(cat "$work/auth-env.log")"
  if wait_until 5 grep -q 'retrying in 400 ms' "$work/auth-bad.log" &&
     grep -q 'refused the connection: .*not authori' "$work/auth-bad.log" &&
     grep -q 'retrying in 100 ms' "$work/auth-bad.log" && grep -q 'retrying in 200 ms' "$work/auth-bad.log"; then
    ok "a wrong password: $(grep -m1 refused "$work/auth-bad.log")"
  else
    fail "wrong password: $(cat "$work/auth-bad.log")"
  fi
  [ -z "$(retained "$aport" authbad/status "${creds[@]}")" ] || fail "a wrong password got in"
  kill "$good" "$env" "$bad"
  wait "$good" && wait_until 5 retained_is "$aport" auth/status offline "${creds[@]}" &&
    ok "--qos 1: SIGTERM waits for the broker to take offline" || fail "--qos 1: no offline after SIGTERM"
  stop_broker auth

  # -- TLS with a CA made here, and a wrong CA
  local tport; tport=$(free_port)
  (
    cd "$work"
    for ca in ca other; do
      openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 \
        -subj "/CN=tolsa test $ca" -keyout $ca.key -out $ca.crt 2>/dev/null
    done
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1 \
      -keyout server.key -out server.csr 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1\n' >san.ext
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 1 -extfile san.ext -out server.crt 2>/dev/null
    chmod 0644 server.key
  )
  start_broker tls "$tport" "cafile $work/ca.crt" "certfile $work/server.crt" "keyfile $work/server.key"
  bridge a tls-good.log --broker "mqtts://127.0.0.1:$tport" --root tlsgood --cafile "$work/ca.crt" --json
  good=$last_pid
  bridge b tls-bad.log --broker "mqtts://127.0.0.1:$tport" --root tlsbad --cafile "$work/other.crt"
  bad=$last_pid
  local tls=(--cafile "$work/ca.crt")
  wait_until 5 retained_is "$tport" tlsgood/status online "${tls[@]}" && ok "TLS with the right CA" ||
    fail "no TLS session: $(cat "$work/tls-good.log")"
  local json; json=$(retained "$tport" tlsgood/value/IORSH_Long "${tls[@]}")
  [[ "$json" =~ ^\{\"index\":6,\"name\":\"IORSH_Long\",\"type\":\"L\",\"size\":4,\"value\":-?[0-9]+,\"raw\":\"[0-9a-f]{8}\",\"time\":\"20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\.[0-9]{3}Z\"\}$ ]] &&
    ok "--json: $json" || fail "--json payload: '$json'"
  if wait_until 5 grep -q 'retrying in 200 ms' "$work/tls-bad.log" && grep -qi 'certificate verify failed' "$work/tls-bad.log" &&
     [ -z "$(retained "$tport" tlsbad/status "${tls[@]}")" ]; then
    ok "a wrong CA is refused: $(grep -i -m1 'verify' "$work/tls-bad.log")"
  else
    fail "wrong CA: $(cat "$work/tls-bad.log")"
  fi
  kill "$good" "$bad"

  # A broker that asks for a client certificate: --cert and --key.
  local cport; cport=$(free_port)
  (
    cd "$work"
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=bridge \
      -keyout client.key -out client.csr 2>/dev/null
    openssl x509 -req -in client.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 1 -out client.crt 2>/dev/null
  )
  start_broker certs "$cport" "cafile $work/ca.crt" "certfile $work/server.crt" "keyfile $work/server.key" \
    "require_certificate true"
  bridge a cert-good.log --broker "mqtts://127.0.0.1:$cport" --root certgood --cafile "$work/ca.crt" \
    --cert "$work/client.crt" --key "$work/client.key"
  good=$last_pid
  bridge b cert-none.log --broker "mqtts://127.0.0.1:$cport" --root certnone --cafile "$work/ca.crt"
  bad=$last_pid
  local mine=(--cafile "$work/ca.crt" --cert "$work/client.crt" --key "$work/client.key")
  wait_until 5 retained_is "$cport" certgood/status online "${mine[@]}" && ok "TLS with a client certificate" ||
    fail "no session with --cert/--key: $(cat "$work/cert-good.log")"
  wait_until 5 grep -q 'retrying in 200 ms' "$work/cert-none.log" && [ -z "$(retained "$cport" certnone/status "${mine[@]}")" ] &&
    ok "no client certificate: refused" || fail "without a certificate: $(cat "$work/cert-none.log")"
  kill "$good" "$bad"
  wait "$good" "$bad" 2>/dev/null || true

  [ "$(in_side a base64 -w0 /kestor/tolsa_log.txt)" = "$log_a" ] &&
    ok "the producer's log is byte for byte what it was before the bridges ran" || fail "a bridge changed the producer's log"
}

# ---- wine: tolsa-bridge.exe with its DLL area, and a Linux bridge --------------

run_wine() {
  local port; port=$(free_port)
  local wine_run=${TOLSA_WINE_RUN:?}
  start_broker main "$port"
  export TOLSA_WINEPREFIX="${TOLSA_WINEPREFIX:-/tmp/tolsa-wineprefix-$(id -u)}"
  # A prefix made once, outside, that the side then sees through its overlay.
  "$wine_run" cmd /c exit >/dev/null 2>&1 || true
  new_side linux; new_side win "$TOLSA_WINEPREFIX"
  wexe() { in_side win "$wine_run" "$winbin/$1" "${@:2}"; }
  producer linux

  # The Windows side must see this side's definitions (\kestor\ on the current drive);
  # the tool attaches without start-up, so before the bridge runs it finds the files, no area.
  local info; info=$(wexe tolsa.exe info 2>&1 | tr -d '\r') || true  # exit 3: no area yet
  grep -q 'memsh.mem$' <<<"$info" && ! grep -q '(missing)' <<<"$info" ||
    { fail "tolsa.exe does not see the test's definitions: $info"; return; }

  # Without TLS in this build, mqtts:// fails at once, with status 6: not in this build.
  local status=0 out
  out=$(wexe tolsa-bridge.exe --broker mqtts://127.0.0.1:1 2>&1) || status=$?
  [ "$status" = 6 ] && [[ "$out" == *"no TLS support"* ]] && ok "tolsa-bridge.exe: mqtts:// refused at once" ||
    fail "tolsa-bridge.exe mqtts://: status $status, '$out'"

  # tolsa-bridge.exe started before any producer: it connects, says so,
  # makes no area, and ignores a command left retained.
  subscribe win-all.log "$port" -t 'win/#'
  mosquitto_pub -h 127.0.0.1 -p "$port" -r -t win/set/IORSH_Word -m 99
  wait_until 5 has_line win-all.log "win/set/IORSH_Word 99" || fail "the subscriber did not get the retained command"
  nsenter -t "${side[win]}" -m -i -- "$wine_run" "$winbin/tolsa-bridge.exe" --broker "mqtt://127.0.0.1:$port" --root win --mirror lin \
    --writable 'IORSH_*' --interval 5 >"$work/win.log" 2>&1 &
  local win=$!
  pids+=($win)
  wait_until 30 retained_is "$port" win/status "no area" && ok "tolsa-bridge.exe without a producer: win/status 'no area'" ||
    fail "tolsa-bridge.exe without a producer: win/status '$(retained "$port" win/status)'; $(cat "$work/win.log")"
  status=0; wexe tolsa.exe get IORSH_Long >/dev/null 2>&1 || status=$?
  [ "$status" = 3 ] && ok "the waiting tolsa-bridge.exe made no area" || fail "tolsa.exe get beside the waiting bridge: status $status"
  producer win "$wine_run" "$winbin/tolsa_agent.exe"
  local log_win; log_win=$(in_side win base64 -w0 /kestor/tolsa_log.txt)
  wait_until 30 retained_is "$port" win/status online || fail "tolsa-bridge.exe did not come online: $(cat "$work/win.log")"
  if wait_until 10 grep -qF 'win/error {"topic":"win/set/IORSH_Word","payload":"99","error":"retained command ignored: win/set/IORSH_Word"}' "$work/win-all.log" &&
     [ "$(wexe tolsa.exe get IORSH_Word | tr -d '\r')" = 0 ]; then
    ok "tolsa-bridge.exe: a retained set is not applied"
  else
    fail "tolsa-bridge.exe retained set: $(grep error "$work/win-all.log")"
  fi
  mosquitto_pub -h 127.0.0.1 -p "$port" -r -n -t win/set/IORSH_Word
  bridge linux linux.log --broker "mqtt://127.0.0.1:$port" --root lin --mirror win --writable 'IORSH_*' --interval 5
  local lin=$last_pid
  wait_until 5 retained_is "$port" lin/status online || fail "the Linux bridge did not come online"

  # Linux -> Windows: every letter, read back through tolsa.exe.
  local entry name value shown names=()
  for entry in "${cases[@]}"; do
    IFS='|' read -r name value shown <<<"$entry"
    set_value linux "$name" "$value"
    names+=("$name")
  done
  linux_raw() { local n; for n in "${names[@]}"; do raw linux "$n"; done; }
  windows_raw() { wexe tolsa.exe get "${names[@]}" --raw | tr -d '\r'; }
  same_everywhere() { [ "$(windows_raw)" = "$(linux_raw)" ]; }
  wait_until 30 same_everywhere && ok "Linux -> tolsa-bridge.exe: every letter with the same bytes in the DLL area" ||
    fail "Linux -> Windows: linux '$(linux_raw)', windows '$(windows_raw)'; $(wexe tolsa.exe list 2>&1); $(cat "$work/win.log")"
  # No echo: the mirrored values went into the Windows bridge's shadow.
  retained_is "$port" win/value/IORSH_Long 0 && ok "tolsa-bridge.exe did not publish mirrored values back" ||
    fail "tolsa-bridge.exe published win/value/IORSH_Long=$(retained "$port" win/value/IORSH_Long)"

  # Windows -> Linux: a set through the Windows bridge, and a write in its area.
  subscribe win-errors.log "$port" -t win/error
  sleep 0.2
  mosquitto_pub -h 127.0.0.1 -p "$port" -t win/set/IORSH_Long -m -7
  mosquitto_pub -h 127.0.0.1 -p "$port" -t win/set/MEMSH_Label -m x
  wexe tolsa.exe set MEMSH_Setpoint 2.25 >/dev/null
  wait_until 10 value_is linux IORSH_Long -7 && wait_until 10 value_is linux MEMSH_Setpoint 2.25 &&
    ok "tolsa-bridge.exe -> Linux: a set and a local write" ||
    fail "Windows -> Linux: IORSH_Long=$(get linux IORSH_Long) MEMSH_Setpoint=$(get linux MEMSH_Setpoint); $(cat "$work/win.log")"
  wait_until 10 grep -q 'MEMSH_Label is not writable' "$work/win-errors.log" &&
    ok "tolsa-bridge.exe refuses a set that is not writable" || fail "no refusal from tolsa-bridge.exe"
  printf 'a\0b' >"$work/nul.bin"
  mosquitto_pub -h 127.0.0.1 -p "$port" -t win/set/IORSH_Text -f "$work/nul.bin"
  wait_until 10 grep -qF 'the text holds a NUL byte at offset 1' "$work/win-errors.log" &&
    ok "tolsa-bridge.exe refuses a NUL in a string" || fail "no NUL refusal from tolsa-bridge.exe: $(cat "$work/win-errors.log")"
  mosquitto_pub -h 127.0.0.1 -p "$port" -t win/set/IORSH_Pump/1/Speed -m 9
  wait_until 10 value_is linux IORSH_Pump/1/Speed 9 && ok "tolsa-bridge.exe sets a name with '/', and Linux mirrors it" ||
    fail "name with '/' through tolsa-bridge.exe: Linux has $(get linux IORSH_Pump/1/Speed)"

  [ "$(in_side win base64 -w0 /kestor/tolsa_log.txt)" = "$log_win" ] &&
    ok "the Windows producer's log is byte for byte what it was before" || fail "tolsa-bridge.exe changed the producer's log"
  stop_producer win
  wait_until 30 retained_is "$port" win/status "no area" && ok "the Windows producer left: 'no area' again" ||
    fail "after the Windows producer left: win/status '$(retained "$port" win/status)'"
  kill -0 "$win" || fail "tolsa-bridge.exe did not wait for the next producer"
  kill "$lin" "$win" 2>/dev/null || true
}

case "$mode" in
  native) run_native ;;
  wine) run_wine ;;
  *) echo "usage: $0 native|wine" >&2; exit 2 ;;
esac
[ "$failures" = 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "all bridge checks passed ($mode)"
