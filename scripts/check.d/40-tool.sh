#!/usr/bin/env bash
# The README's demo, run to its end: the producer's values must be seen
# changing from the tool, the list must show what was set, the recording
# must hold rows, the producer's log must be untouched by the tool, and with
# no producer left the tool must say so with exit status 3.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib.sh
require_isolated
out=$(timeout 60 bash scripts/demo.sh 2>&1) || { printf '%s\n' "$out"; die "the demo failed"; }
printf '%s\n' "$out"
out=${out//$'\r'/}  # the CSV rows shown end in CR LF
grep -q '^refresh 8$' <<<"$out" || die "watch did not show 8 refreshes"
grep -Eq '^\* +0  IORSH_Counter +L +4  [1-9][0-9]*$' <<<"$out" || die "no change of IORSH_Counter was marked"
grep -Eq '^\* +2  IORSH_Status +\$ +63  (rising|falling), iteration [0-9]+$' <<<"$out" || die "no change of IORSH_Status was marked"
grep -Eq '^3  MEMSH_Setpoint +D +8  42\.5$' <<<"$out" || die "list does not show the setpoint that was set"
grep -Eq '^6  MEMSH_Label +\$ +63  set from the shell$' <<<"$out" || die "list does not show the label that was set"
grep -q '^exit status 2$' <<<"$out" || die "the refused set did not exit with 2"
grep -Eq '^[0-9-]{10}T[0-9:]{8}\.[0-9]{6}Z,[0-9]+,[0-9.]+,"(rising|falling), iteration [0-9]+"$' <<<"$out" ||
  die "the recording holds no row"
grep -q '^unchanged: tolsa v' <<<"$out" || die "the tool changed the producer's log"
grep -q '^exit status 3$' <<<"$out" || die "with no producer the tool did not exit with 3"
echo "40-tool.sh: the demo ran to its end"
