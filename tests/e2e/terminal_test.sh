#!/bin/bash
# The terminal front end in a real terminal (tmux): the text screen centred in
# 24-bit colour with code page 437 as Unicode, blink and the BIOS cursor; keys
# sent as a terminal sends them arrive as BIOS entries; mode 13h as half
# blocks; a clear message in a terminal that is too small; and the terminal
# put back (settings, main screen, cursor) after a normal end and after a
# kill or a crash.
#   terminal_test.sh WINDOW_PROBE
set -u
probe=$1

. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
need_tools tmux
make_work
use_tmux
# The tmux server and all it runs start from this environment.
clean_env DISPLAY

# Starts the probe in a new tmux session $1 (100x30); the probe's pid goes to
# $1.pid, its exit code to $1.code, the terminal settings before and after
# to $1.before and $1.after.
start() {
    local name=$1
    rm -f "$work/$name".*
    T new-session -d -s "$name" -x 100 -y 30 \
        "cd '$work' && stty -g > $name.before; \
         (sh -c 'echo \$\$ > $name.pid; exec env TMPDIR=\"$work\" PC_DISPLAY=terminal PC_CLOCK=real TERM=xterm-256color \"$probe\" text 2>> probe.err'); \
         echo \$? > $name.code; stty -g > $name.after; sleep 600"
    pane=$name
    for _ in $(seq 100); do
        T capture-pane -p -t "$name" | grep -q "VORTEQ PROBE" && return 0
        sleep 0.05
    done
    fail "the probe's screen did not appear"
}
# Waits until session $1's program has ended and its settings are saved.
wait_end() {
    for _ in $(seq 100); do
        [ -s "$work/$1.after" ] && return 0
        sleep 0.05
    done
    fail "the program did not end"
}
# Fails unless session $1's terminal is as it was before the program.
restored() {
    [ "$(T display -p -t "$1" '#{alternate_on}')" = 0 ] || fail "$1: still on the alternate screen"
    [ "$(T display -p -t "$1" '#{cursor_flag}')" = 1 ] || fail "$1: the cursor is still hidden"
    cmp -s "$work/$1.before" "$work/$1.after" || fail "$1: terminal settings not put back"
}

start run
screen=$(T capture-pane -p -t run)
# 80x25 centred in 100x30: 10 columns and 2 rows in.
row3=$(echo "$screen" | sed -n 3p)
case "$row3" in
    "          ╔════"*"VORTEQ PROBE"*"═╗") ;;
    *) fail "the frame's top row is not where it belongs: '$row3'" ;;
esac
echo "$screen" | sed -n 17p | grep -q "été £ ß ░▒▓ ☺☻♥" || fail "code page 437 characters are not shown as Unicode"
colours=$(T capture-pane -p -e -t run)
for c in "38;2;170;0;0" "38;2;255;255;85" "48;2;0;0;170"; do
    echo "$colours" | grep -q "$c" || fail "colour $c is not on the screen"
done
[ "$(T display -p -t run '#{alternate_on}')" = 1 ] || fail "not on the alternate screen"

# Keys as the terminal sends them.
T send-keys -t run 'Hi!'
for k in Up F1 M-x C-a PPage F12; do T send-keys -t run "$k"; done
wait_keys 9
# A lone Esc becomes the Esc key once nothing follows it.
T send-keys -t run Escape
wait_keys 10
for k in BSpace Enter BTab; do T send-keys -t run "$k"; done
T send-keys -t run -l 'é'
wait_keys 14
expected="2348 1769 0221 4800 3B00 2D00 1E01 4900 8600 011B 0E08 1C0D 0F00 0082"
got=$(head -14 "$work/keys.log" | tr '\n' ' ' | sed 's/ $//')
[ "$got" = "$expected" ] || fail "keys: got '$got', expected '$expected'"
echo "keys ok: $got"
sleep 0.2
T capture-pane -p -t run | sed -n 12p | grep -q "Typed: Hi!é" || fail "the typed text is not shown"
# The BIOS cursor after the typed text: column 17+4, row 9, plus the margins.
[ "$(T display -p -t run '#{cursor_flag} #{cursor_x},#{cursor_y}')" = "1 31,11" ] ||
    fail "cursor: $(T display -p -t run '#{cursor_flag} #{cursor_x},#{cursor_y}'), expected 1 31,11"

# Blinking text comes and goes (16 retraces on, 16 off).
on=0 off=0
for _ in $(seq 30); do
    if T capture-pane -p -t run | sed -n 17p | grep -q BLINKING; then on=1; else off=1; fi
    sleep 0.05
done
[ "$on$off" = 11 ] || fail "the blinking text does not blink (seen on: $on, off: $off)"

# Mode 13h: half-block pixels, no cursor.
T send-keys -t run F2
wait_keys 15
sleep 0.2
vga=$(T capture-pane -p -t run)
echo "$vga" | grep -q "▀" || fail "mode 13h is not drawn in half blocks"
echo "$vga" | grep -q "VORTEQ" && fail "the text screen is still shown in mode 13h"
[ "$(T display -p -t run '#{cursor_flag}')" = 0 ] || fail "the cursor shows in mode 13h"
T capture-pane -p -e -t run | grep -q "48;2;" || fail "mode 13h has no colours"

# Too small a terminal gets a message; back to size, the picture is back.
T resize-window -t run -x 60 -y 20
sleep 0.3
T capture-pane -p -t run | tr -d '\n' | grep -q "needs a terminal of at least 80x24" ||
    fail "no message in a terminal smaller than 80x24"
T resize-window -t run -x 100 -y 30
sleep 0.3
T capture-pane -p -t run | grep -q "▀" || fail "the picture did not come back after the resize"

# The normal end: the terminal as it was, the last text screen left standing.
T send-keys -t run F3
wait_keys 16
T send-keys -t run F10
wait_end run
[ "$(cat "$work/run.code")" = 0 ] || fail "exit code $(cat "$work/run.code"), expected 0"
restored run
T capture-pane -p -t run | grep -q "VORTEQ PROBE" || fail "the last screen was not left in the terminal"

# Ctrl+C, a kill or a hangup ends the programs the ordinary way; a crash
# dies of its signal. Either way the terminal is put back.
for case in INT:130 TERM:143 HUP:129 SEGV:139 ABRT:134; do
    sig=${case%%:*}
    want=${case##*:}
    name="sig$sig"
    start "$name"
    kill -"$sig" "$(cat "$work/$name.pid")"
    wait_end "$name"
    [ "$(cat "$work/$name.code")" = "$want" ] ||
        fail "exit code $(cat "$work/$name.code") after SIG$sig, expected $want"
    restored "$name"
done

# A stop and a continue, as under a shell with job control: the probe runs in
# the foreground of an interactive bash, is stopped from outside (SIGTSTP, or
# SIGSTOP, which cannot be caught) and continued with `fg`. On SIGTSTP the
# terminal goes back to the shell (main screen, settings as before) before
# the stop; after either, the shell has set the terminal to its own modes
# and gives it back canonical on `fg`, and the continue takes it raw again,
# draws the screen afresh and reads keys one by one again.
stopped() { [ "$(ps -o stat= -p "$1" | cut -c1)" = T ]; }
for sig in TSTP STOP; do
    name="stop$sig"
    rm -f "$work/$name".*
    T new-session -d -s "$name" -x 100 -y 30 "env -i PATH=$PATH HOME=$work TERM=xterm-256color PS1='$ ' bash --norc --noprofile -i"
    pane=$name
    sleep 0.3
    T send-keys -t "$name" "cd '$work' && stty -g > $name.before && sh -c 'echo \$\$ > $name.pid; exec env TMPDIR=$work PC_DISPLAY=terminal PC_CLOCK=real \"$probe\" text 2>> probe.err'" Enter
    for _ in $(seq 100); do
        T capture-pane -p -t "$name" | grep -q "VORTEQ PROBE" && break
        sleep 0.05
    done
    T capture-pane -p -t "$name" | grep -q "VORTEQ PROBE" || fail "SIG$sig: the probe's screen did not appear"
    pid=$(cat "$work/$name.pid")
    tty=$(T display -p -t "$name" '#{pane_tty}')
    kill -"$sig" "$pid"
    for _ in $(seq 100); do stopped "$pid" && break; sleep 0.05; done
    stopped "$pid" || fail "SIG$sig: the probe did not stop"
    for _ in $(seq 100); do T capture-pane -p -t "$name" | grep -q "Stopped" && break; sleep 0.05; done
    T capture-pane -p -t "$name" | grep -q "Stopped" || fail "SIG$sig: the shell did not take the terminal back"
    if [ "$sig" = TSTP ]; then
        [ "$(T display -p -t "$name" '#{alternate_on}')" = 0 ] || fail "SIGTSTP: still on the alternate screen"
    fi
    T send-keys -t "$name" "fg" Enter
    for _ in $(seq 100); do
        T capture-pane -p -t "$name" | grep -q "VORTEQ PROBE" && break
        sleep 0.05
    done
    sleep 0.2
    T capture-pane -p -t "$name" | grep -q "VORTEQ PROBE" || fail "SIG$sig: the screen was not drawn again"
    T capture-pane -p -t "$name" | grep -q "Stopped" && fail "SIG$sig: the shell's lines show through"
    [ "$(T display -p -t "$name" '#{alternate_on}')" = 1 ] || fail "SIG$sig: not back on the alternate screen"
    stty -a -F "$tty" | grep -q -- "-icanon" || fail "SIG$sig: the terminal was not taken raw again"
    before_keys=$( [ -f "$work/keys.log" ] && wc -l < "$work/keys.log" || echo 0)
    T send-keys -t "$name" z
    wait_keys $((before_keys + 1))
    [ "$(tail -1 "$work/keys.log")" = 2C7A ] || fail "SIG$sig: key after the continue: $(tail -1 "$work/keys.log")"
    T send-keys -t "$name" F10
    for _ in $(seq 100); do kill -0 "$pid" 2> /dev/null || break; sleep 0.05; done
    kill -0 "$pid" 2> /dev/null && fail "SIG$sig: the probe did not end"
    sleep 0.2
    T send-keys -t "$name" "echo \$? > $name.code; stty -g > $name.after" Enter
    wait_end "$name"
    [ "$(cat "$work/$name.code")" = 0 ] || fail "SIG$sig: exit code $(cat "$work/$name.code"), expected 0"
    [ "$(T display -p -t "$name" '#{alternate_on}')" = 0 ] || fail "SIG$sig: still on the alternate screen at the end"
done

echo "terminal test passed"
