#!/bin/bash
# Every signal whose default action ends a program, sent while the viewer
# shows a file with a SAUCE record in a real terminal (tmux): the program
# ends of that signal (its exit status says so), and the terminal is put
# back first: the normal screen, the terminal's own settings (`stty -a` in
# the pane: canonical input and echo) and a title that is no longer the
# file's. A signal the viewer was started ignoring stays ignored: the view
# goes on.
#   terminal_signal_test.sh VIEWER COMMAND
set -u
viewer=$1
command=$2

. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
need_tools tmux
make_work
use_tmux
clean_env DISPLAY

pad() { LC_ALL=C printf '%-*s' "$2" "$1"; }
{
    printf 'Harbour art\r\n\032SAUCE00'
    pad 'Harbour Lights' 35
    pad Artist 20
    pad Group 20
    printf '19960704'
    printf '\0\0\0\0\001\001\120\0\031\0\0\0\0\0\0\0'
    head -c 22 /dev/zero
} > "$work/HARBOUR.ANS"
viewing="VORTEQ — Harbour Lights by Artist / Group"

# Signal name and the exit status a shell reports for it.
cases="QUIT:131 USR1:138 USR2:140 ALRM:142 XCPU:152 XFSZ:153 VTALRM:154 PROF:155 PIPE:141"

# Each signal's session at once, the viewer on the file in a folder of its
# own (one viewer a folder). The session's
# shell is not interactive, so nothing but our front end puts the terminal
# back; no core file for the signals whose default dumps one.
for case in $cases; do
    sig=${case%%:*}
    mkdir "$work/$sig"
    cp "$work/HARBOUR.ANS" "$work/$sig/"
    T new-session -d -s "$sig" -x 100 -y 30 \
        "cd '$work/$sig' && ulimit -c 0; \
         (sh -c 'echo \$\$ > ../$sig.pid; exec env TMPDIR=\"$work\" PC_DISPLAY=terminal PC_CLOCK=real TERM=xterm-256color \
COMSPEC=\"$command\" PC_KEYS=\"5{Enter}5{Enter}\" \"$viewer\" 2>> ../probe.err'); \
         echo \$? > ../$sig.code; stty -a > ../$sig.stty; sleep 600"
done

# Ignored from the start (inherited through exec): the front end leaves
# it so. The view goes on through it, and a kill then ends it as ever.
mkdir "$work/ignored"
cp "$work/HARBOUR.ANS" "$work/ignored/"
T new-session -d -s ignored -x 100 -y 30 \
    "cd '$work/ignored' && \
     (sh -c 'trap \"\" USR1 PIPE; echo \$\$ > ../ignored.pid; exec env TMPDIR=\"$work\" PC_DISPLAY=terminal PC_CLOCK=real \
TERM=xterm-256color COMSPEC=\"$command\" PC_KEYS=\"5{Enter}5{Enter}\" \"$viewer\" 2>> ../probe.err'); \
     echo \$? > ../ignored.code; stty -a > ../ignored.stty; sleep 600"

for case in $cases; do
    sig=${case%%:*}
    want=${case##*:}
    pane=$sig
    for _ in $(seq 300); do
        [ "$(T display -p -t "$sig" '#{pane_title}')" = "$viewing" ] && break
        sleep 0.05
    done
    [ "$(T display -p -t "$sig" '#{pane_title}')" = "$viewing" ] ||
        fail "SIG$sig: the file's title is not up: '$(T display -p -t "$sig" '#{pane_title}')'"
    [ "$(T display -p -t "$sig" '#{alternate_on}')" = 1 ] || fail "SIG$sig: the view is not on the alternate screen"
    kill -"$sig" "$(cat "$work/$sig.pid")"
    for _ in $(seq 200); do
        [ -s "$work/$sig.stty" ] && break
        sleep 0.05
    done
    [ -s "$work/$sig.stty" ] || fail "SIG$sig: the viewer did not end"
    [ "$(cat "$work/$sig.code")" = "$want" ] ||
        fail "SIG$sig: exit status $(cat "$work/$sig.code"), not $want (the signal's own)"
    [ "$(T display -p -t "$sig" '#{alternate_on}')" = 0 ] || fail "SIG$sig: still on the alternate screen"
    for mode in icanon echo; do
        # The mode on, not "-$mode".
        grep -qE -- "(^| )$mode( |\$)" "$work/$sig.stty" || fail "SIG$sig: the terminal is left without $mode: $(cat "$work/$sig.stty")"
    done
    case "$(T display -p -t "$sig" '#{pane_title}')" in
    VORTEQ*) fail "SIG$sig: the title is still '$(T display -p -t "$sig" '#{pane_title}')'" ;;
    esac
done
pane=ignored
for _ in $(seq 300); do
    [ "$(T display -p -t ignored '#{pane_title}')" = "$viewing" ] && break
    sleep 0.05
done
[ "$(T display -p -t ignored '#{pane_title}')" = "$viewing" ] || fail "ignored: the file's title is not up"
for sig in USR1 PIPE; do kill -"$sig" "$(cat "$work/ignored.pid")"; done
sleep 0.5
[ -e "$work/ignored.code" ] && fail "an ignored SIGUSR1 or SIGPIPE ended the viewer: $(cat "$work/ignored.code")"
[ "$(T display -p -t ignored '#{alternate_on}')" = 1 ] || fail "ignored: the view left the alternate screen"
[ "$(T display -p -t ignored '#{pane_title}')" = "$viewing" ] || fail "ignored: the title is no longer the file's"
kill -TERM "$(cat "$work/ignored.pid")"
for _ in $(seq 200); do
    [ -s "$work/ignored.stty" ] && break
    sleep 0.05
done
[ "$(cat "$work/ignored.code" 2> /dev/null)" = 143 ] || fail "ignored: SIGTERM then gave '$(cat "$work/ignored.code" 2> /dev/null)', not 143"
[ "$(T display -p -t ignored '#{alternate_on}')" = 0 ] || fail "ignored: still on the alternate screen after SIGTERM"
echo "terminal signal test passed"
