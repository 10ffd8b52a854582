#!/bin/bash
# The terminal front end at 80x24, the most common terminal size (tmux): 24
# of the 25 rows shown, the view following the cursor so a screen written at
# the bottom is seen at the bottom; below 80x24 the message; the hidden keys
# typed as code page 437 text; and the viewer's last screen printed with
# every cell in its own colours.
#   terminal_small_test.sh WINDOW_PROBE VIEWER LONG_ANSI_FILE
set -u
probe=$1
viewer=$2
art=$3

. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
need_tools tmux
make_work
use_tmux
# probe.err holds the viewer's errors as well.
stderr_label=stderr
# The tmux server and all it runs start from this environment.
clean_env DISPLAY
# Waits up to 10 s until the pane shows text matching $2.
wait_screen() {
    for _ in $(seq 200); do
        T capture-pane -p -t "$1" | grep -q -- "$2" && return 0
        sleep 0.05
    done
    fail "'$2' did not appear"
}
term_env="env PC_DISPLAY=terminal PC_CLOCK=real TERM=xterm-256color"

# --- The probe at 80x24 --------------------------------------------------------
T new-session -d -s run -x 80 -y 24 \
    "cd '$work' && $term_env '$probe' text 2>> probe.err; echo \$? > run.code; sleep 600"
pane=run
wait_screen run "VORTEQ PROBE"
screen=$(T capture-pane -p -t run)
echo "$screen" | grep -q "needs a terminal" && fail "80x24 is refused"
# The cursor is on row 10 of 25: the view shows rows 1-24, the frame's top first.
echo "$screen" | sed -n 1p | grep -q "╔.*VORTEQ PROBE.*╗" || fail "the first row shown is not the screen's first"
[ "$(echo "$screen" | wc -l)" -le 24 ] || fail "more than 24 rows drawn"

# The hidden keys typed as text: code page 437 characters reach the program
# as their codes, 197 and 225.
T send-keys -t run -l '┼ß'
wait_keys 2
[ "$(head -2 "$work/keys.log" | tr '\n' ' ')" = "00C5 00E1 " ] ||
    fail "┼ and ß did not arrive as 197 and 225: $(head -2 "$work/keys.log" | tr '\n' ' ')"
echo "hidden keys as text: $(head -2 "$work/keys.log" | tr '\n' ' ')"

# Mode 13h fits 80x24 in half blocks.
T send-keys -t run F2
wait_keys 3
wait_screen run "▀"

# Below 80x24 the message stays, in both directions.
for size in "79 24" "80 23"; do
    set -- $size
    T resize-window -t run -x "$1" -y "$2"
    sleep 0.3
    T capture-pane -p -t run | tr -d '\n' | grep -q "needs a terminal of at least 80x24; this one is ${1}x${2}" ||
        fail "no message at $1x$2"
done
T resize-window -t run -x 80 -y 24
wait_screen run "▀"
T send-keys -t run F10
for _ in $(seq 100); do
    [ -s "$work/run.code" ] && break
    sleep 0.05
done
[ "$(cat "$work/run.code" 2> /dev/null)" = 0 ] || fail "the probe did not end with 0"

# --- The viewer at 80x24 --------------------------------------------------------
# A long file under a long name: viewed at speed 4, it scrolls, and its end
# with the pause on row 25 is what the view shows.
mkdir "$work/pack"
cp "$art" "$work/pack/the history of the group.ans"
T new-session -d -s viewer -x 80 -y 24 \
    "cd '$work/pack' && $term_env PC_KEYS='5{Enter}44{Enter}5' '$viewer' 2>> ../probe.err; \
     echo \$? > ../viewer.code; sleep 600"
pane=viewer
wait_screen viewer "THEHIS~1"
T send-keys -t viewer Enter
for _ in $(seq 600); do
    T capture-pane -p -t viewer | sed -n 24p | grep -q "PAUSE" && break
    sleep 0.05
done
bottom=$(T capture-pane -p -t viewer | sed -n 24p)
echo "$bottom" | grep -q "PAUSE" || fail "the pause on row 25 is not shown on the terminal's last row: '$bottom'"
echo "viewer at 80x24, last row: $bottom"
# The pause ends; the picker over its heading comes back from the top.
T send-keys -t viewer Escape
wait_screen viewer "Choose An Ansi :"
T capture-pane -p -t viewer | sed -n 1p | grep -q "Choose An Ansi :" || fail "the picker's heading is not on the first row"
T send-keys -t viewer Escape
sleep 0.5
T send-keys -t viewer 8
for _ in $(seq 200); do
    [ -s "$work/viewer.code" ] && break
    sleep 0.05
done
[ "$(cat "$work/viewer.code" 2> /dev/null)" = 0 ] || fail "the viewer did not end with 0"
# The exit screen printed in its own colours: blanks carry their background.
printed=$(T capture-pane -p -e -t viewer)
echo "$printed" | grep -q "48;2;0;0;0m  " ||
    echo "$printed" | grep -q "48;2;0;0;0m.*   " || fail "blank cells of the exit screen have no colour of their own"
echo "terminal small test passed"
