#!/bin/bash
# Fast-forward in the terminal (tmux): Alt+F12 makes an 8 s wait of machine
# time pass in well under that, the key never reaches the program, and a
# second Alt+F12 gives real pace back at once (a 2 s wait then takes 2 s).
#   fast_forward_test.sh PC_PROBE
set -u
probe=$1

. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
need_tools tmux
make_work
use_tmux
stderr_label=stderr
clean_env DISPLAY
# Waits up to $2 twentieths of a second until the pane shows $1; false if it never does.
shows() {
    for _ in $(seq "$2"); do
        T capture-pane -p -t run | grep -q -- "$1" && return 0
        sleep 0.05
    done
    return 1
}
now_ms() { date +%s%3N; }

T new-session -d -s run -x 80 -y 25 \
    "cd '$work' && env PC_DISPLAY=terminal PC_CLOCK=real TERM=xterm-256color '$probe' \
     text:0:WAITING delay:8000 text:1:FAST echo:1 delay:2000 text:2:REAL echo:1 2>> probe.err; \
     echo \$? > run.code; sleep 600"
shows WAITING 200 || fail "the probe did not start"
T send-keys -t run M-F12
start=$(now_ms)
# 8 s of machine time at 16 times the pace: half a second, given 4 s here.
shows FAST 80 || fail "the 8 s wait did not pass fast with Alt+F12 (at real pace it takes 8 s)"
echo "8 s of machine time took $(($(now_ms) - start)) ms with fast-forward on"

# Off again, then a key: the probe echoes only the key, never Alt+F12.
T send-keys -t run M-F12
sleep 0.2
T send-keys -t run x
shows "^x" 100 || fail "the key after Alt+F12 did not arrive"
start=$(now_ms)
T capture-pane -p -t run | sed -n 12p | grep -q "^78 *$" || fail "Alt+F12 reached the program: $(T capture-pane -p -t run | sed -n 12p)"
# Real pace: the 2 s wait (an eighth of a second at 16 times) does not end
# within 1 s, and does end.
shows REAL 20 && fail "the 2 s wait ended within 1 s after fast-forward was turned off"
shows REAL 100 || fail "the 2 s wait did not end"
echo "2 s of machine time took about $(($(now_ms) - start)) ms with fast-forward off"
T send-keys -t run q
for _ in $(seq 100); do
    [ -s "$work/run.code" ] && break
    sleep 0.05
done
[ "$(cat "$work/run.code" 2> /dev/null)" = 0 ] || fail "the probe did not end with 0"
echo "PASS"
