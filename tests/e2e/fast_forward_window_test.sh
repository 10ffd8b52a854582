#!/bin/bash
# Fast-forward in the window (Xvfb): Alt+F12 puts the marker in the title and
# makes the probe's 8 s wait pass in well under that; a second Alt+F12 takes
# the marker away again.
#   fast_forward_window_test.sh PC_PROBE
set -u
probe=$1

. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
need_tools Xvfb xdotool xprop
make_work probe_pid
start_xvfb 451 510
clean_env
export PC_DISPLAY=window PC_CLOCK=real
cd "$work" || exit 1
marker="fast forward (Alt+F12)"

# Off and on while a 2 s wait runs: the title follows.
"$probe" text:0:WAITING delay:2000 delay:8000 > probe.out 2> probe.err &
probe_pid=$!
wait_window VORTEQ "$probe_pid" 300
title=$(window_title "$wid")
case "$title" in *"$marker"*) fail "the marker is there before the key: '$title'" ;; esac
focus_window "$wid"
xdotool key alt+F12
title_becomes 50 "*$marker" || fail "no marker in the title after Alt+F12: '$title'"
echo "title: $title"
xdotool key alt+F12
title_becomes 50 "VORTEQ - pc_probe" || fail "the marker stayed after the second Alt+F12: '$title'"
# On again: 10 s of machine time in all, at 16 times the pace well within 5 s.
xdotool key alt+F12
title_becomes 50 "*$marker" || fail "no marker after the third Alt+F12: '$title'"
title_becomes 50 "*press a key or close*" || fail "the waits did not pass fast: '$title'"
echo "kept: $title"
xdotool key a
for _ in $(seq 60); do
    kill -0 "$probe_pid" 2> /dev/null || break
    sleep 0.05
done
wait "$probe_pid"
code=$?
probe_pid=
[ "$code" = 0 ] || fail "the probe ended with $code"
echo "PASS"
