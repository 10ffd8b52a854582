#!/bin/bash
# The window front end in a real X server: keys typed with xdotool reach the
# program as BIOS entries, the window shows what the program drew (a capture
# of the window and the Ctrl+F5 screenshot against the program's own shot),
# and closing the window ends the program with a clean exit (the viewer's
# scratch file removed as its quit would).
#   window_test.sh WINDOW_PROBE WINDOW_COMPARE WINDOW_CLOSE WINDOW_CAPTURE [VIEWER]
set -u
probe=$1
compare=$2
closer=$3
capture=$4
viewer=${5:-}

. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
need_tools Xvfb xdotool xprop
make_work probe_pid
start_xvfb 91 150
clean_env
export PC_DISPLAY=window PC_CLOCK=real

cd "$work" || exit 1
"$probe" text > probe.out 2> probe.err &
probe_pid=$!

wait_window VORTEQ "$probe_pid"
focus_window "$wid"
sleep 0.3

# Letters, Shift, signs.
xdotool type --delay 60 'Hi!'
wait_keys 3
# Function, cursor and control keys, Alt+letter, the keypad without Num Lock.
for k in F1 Up ctrl+a alt+x shift+Tab Escape BackSpace Return KP_Home; do
    xdotool key "$k"
    sleep 0.05
done
wait_keys 12
# Alt with keypad digits: 197 and 225 (the keypad keys as they are without Num Lock).
xdotool keydown Alt_L key KP_End key KP_Prior key KP_Home keyup Alt_L
wait_keys 13
xdotool keydown Alt_L key KP_Down key KP_Down key KP_Begin keyup Alt_L
wait_keys 14
# A character beyond ASCII comes as text: its code page 437 byte.
xdotool type --delay 60 'é'
wait_keys 15

expected="2348 1769 0221 3B00 4800 1E01 2D00 0F00 011B 0E08 1C0D 4700 00C5 00E1 0082"
got=$(head -15 keys.log | tr '\n' ' ' | sed 's/ $//')
[ "$got" = "$expected" ] || fail "keys: got '$got', expected '$expected'"
echo "keys ok: $got"

# The text screen: the program's shot, the window's Ctrl+F5 screenshot and a
# capture of the window itself must agree. Blinking text and the cursor may be
# in another phase in each, hence the small allowance.
xdotool key F4
wait_keys 16
wait_file probe.png
sleep 0.3
xdotool key ctrl+F5
wait_file snap0000.png
sleep 0.2
cp probe.png text_expected.png
"$compare" text_expected.png snap0000.png 0.3 || fail "Ctrl+F5 screenshot of the text screen differs"
"$capture" "$wid" text_window.png || fail "cannot capture the window"
"$compare" text_expected.png text_window.png 0.2 || fail "the window's text screen differs"

# Blinking text comes and goes in the window: against the shot (blink on),
# some captures match and some miss the hidden "BLINKING".
blink_on=0 blink_off=0
for i in $(seq 10); do
    "$capture" "$wid" "blink$i.png" || fail "cannot capture the window"
    differ=$("$compare" text_expected.png "blink$i.png" 100 | sed -n 's/^\([0-9]*\) of.*/\1/p')
    if [ "${differ:-0}" -lt 150 ]; then blink_on=1; elif [ "$differ" -gt 400 ]; then blink_off=1; fi
    sleep 0.07
done
[ "$blink_on$blink_off" = 11 ] || fail "blinking text does not blink in the window (on: $blink_on, off: $blink_off)"

# Mode 13h with a palette of the program's own: no blink, so exact.
xdotool key F2
wait_keys 17
xdotool key F4
wait_keys 18
sleep 0.3
cp probe.png vga_expected.png
xdotool key ctrl+F5
wait_file snap0001.png
"$compare" vga_expected.png snap0001.png 0 || fail "Ctrl+F5 screenshot of mode 13h differs"
"$capture" "$wid" vga_window.png || fail "cannot capture the window"
"$compare" vga_expected.png vga_window.png 0 || fail "the window's mode 13h screen differs"

# 40-column text: the screenshot doubles every pixel across.
xdotool key F5
wait_keys 19
xdotool key F4
wait_keys 20
sleep 0.3
cp probe.png forty_expected.png
xdotool key ctrl+F5
wait_file snap0002.png
"$compare" forty_expected.png snap0002.png 0 || fail "the 40-column screen is not shown doubled"
xdotool key F2
wait_keys 21

# A wide window: the picture stays 4:3 between black bars.
xdotool windowsize "$wid" 1100 500
sleep 0.8
"$capture" "$wid" vga_wide.png || fail "cannot capture the window"
"$compare" vga_expected.png vga_wide.png 0 || fail "the resized window does not show the picture at 4:3"

# Closing the window ends the program cleanly.
"$closer" "$wid"
for _ in $(seq 100); do
    kill -0 "$probe_pid" 2> /dev/null || break
    sleep 0.05
done
kill -0 "$probe_pid" 2> /dev/null && fail "the program did not end when its window was closed"
wait "$probe_pid"
code=$?
probe_pid=
[ "$code" = 0 ] || fail "exit code $code after closing the window, expected 0"

# The viewer's window closed while it waits for the sound choice: it ends
# as its quit would, without the scratch file.
if [ -n "$viewer" ]; then
    mkdir -p "$work/pack" && cd "$work/pack" || exit 1
    TMPDIR="$work" "$viewer" > viewer.out 2> probe.err &
    probe_pid=$!
    wid=
    for _ in $(seq 100); do
        wid=$(windows_titled VORTEQ | head -1)
        [ -n "$wid" ] && [ -f Temp.Dat ] && break
        kill -0 "$probe_pid" 2> /dev/null || fail "the viewer ended before its window showed"
        sleep 0.1
    done
    [ -n "$wid" ] || fail "no viewer window appeared"
    [ -f Temp.Dat ] || fail "the viewer made no scratch file"
    sleep 0.3
    "$closer" "$wid"
    for _ in $(seq 100); do
        kill -0 "$probe_pid" 2> /dev/null || break
        sleep 0.05
    done
    kill -0 "$probe_pid" 2> /dev/null && fail "the viewer did not end when its window was closed"
    wait "$probe_pid"
    code=$?
    probe_pid=
    [ "$code" = 0 ] || fail "viewer exit code $code after closing the window, expected 0"
    [ -e Temp.Dat ] && fail "the scratch file stayed after the viewer's window was closed"
fi
echo "window test passed"
