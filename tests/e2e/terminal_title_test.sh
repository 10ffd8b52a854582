#!/bin/bash
# The terminal's title in a real terminal (tmux): the window's title,
# "VORTEQ - PROGRAM" while the viewer runs and "VORTEQ — TITLE by AUTHOR /
# GROUP" while it shows a file with a SAUCE record, with nothing of the
# escapes a hostile record holds obeyed; the terminal's own title comes
# back once the program has ended.
#   terminal_title_test.sh VIEWER COMMAND
set -u
viewer=$1
command=$2

. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
need_tools tmux
make_work
use_tmux
clean_env DISPLAY

# Padded to $2 bytes.
pad() { LC_ALL=C printf '%-*s' "$2" "$1"; }
# The art, its end mark, then the record: a title with an OSC of its own in it.
{
    printf 'Harbour art\r\n\032SAUCE00'
    pad $'Harbour\e]2;pwned\a Lights' 35
    pad Artist 20
    pad Group 20
    printf '19960704'
    # size, character data, ANSi, 80 columns, 25 lines, no comments, no flags
    printf '\0\0\0\0\001\001\120\0\031\0\0\0\0\0\0\0'
    head -c 22 /dev/zero
} > "$work/HARBOUR.ANS"
[ "$(wc -c < "$work/HARBOUR.ANS")" = $((14 + 128)) ] || fail "the fixture is not 14 bytes and a record"

title() { T display -p -t run '#{pane_title}'; }
# Waits up to 15 s for the title $1; fails with $2.
wait_title() {
    for _ in $(seq 300); do
        [ "$(title)" = "$1" ] && return 0
        sleep 0.05
    done
    fail "$2: the title is '$(title)', not '$1'"
}

T new-session -d -s run -x 100 -y 30 "bash --norc --noprofile"
pane=run
T select-pane -t run -T "the terminal's own"
T send-keys -t run "cd '$work' && env TMPDIR='$work' PC_DISPLAY=terminal PC_CLOCK=real TERM=xterm-256color \
COMSPEC='$command' '$viewer' 2>> probe.err; echo \$? > run.code" Enter
for _ in $(seq 300); do
    T capture-pane -p -t run | grep -q "No Sound" && break
    sleep 0.05
done
T capture-pane -p -t run | grep -q "No Sound" || fail "the viewer's first screen did not appear"
ours="VORTEQ - $(basename "$viewer")"
wait_title "$ours" "with the viewer's list"
for key in 5 Enter 5 Enter; do
    T send-keys -t run "$key"
    sleep 0.3
done
wait_title "VORTEQ — Harbour]2;pwned Lights by Artist / Group" "during the view"
# The title goes up when the file is opened, the art a moment later.
for _ in $(seq 300); do
    T capture-pane -p -t run | grep -q "Harbour art" && break
    sleep 0.05
done
T capture-pane -p -t run | grep -q "Harbour art" || fail "the art is not on the screen"
# The pause's key ends the view: the list comes back, and the program's title.
T send-keys -t run x
wait_title "$ours" "after the view"
T send-keys -t run Escape
sleep 0.3
T send-keys -t run 8
for _ in $(seq 300); do
    [ -s "$work/run.code" ] && break
    sleep 0.05
done
[ "$(cat "$work/run.code" 2> /dev/null)" = 0 ] || fail "the viewer did not end with 0: '$(cat "$work/run.code" 2> /dev/null)'"
# What the terminal had before ours comes back: its own, or what tmux made
# of the picture probe's kitty query (an APC), which it takes as a title.
case "$(title)" in
VORTEQ*) fail "at the end the title is '$(title)', not the terminal's own" ;;
esac
echo "terminal title test passed"
