#!/bin/bash
# The window keeps the last screen: when the program ends, the window stays
# with its last screen (the title says to press a key or close) until a key
# or a close; a black screen and a scripted run end at once. Last, the viewer itself, typed at
# as a person would, keeps its exit screen with the credits.
#   window_keep_test.sh WINDOW_PROBE WINDOW_COMPARE WINDOW_CLOSE WINDOW_CAPTURE VIEWER
set -u
probe=$1
compare=$2
closer=$3
capture=$4
viewer=$5

. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
need_tools Xvfb xdotool xprop
make_work probe_pid
start_xvfb 271 330
clean_env
export PC_DISPLAY=window PC_CLOCK=real
cd "$work" || exit 1

# Waits until no window of ours is on the screen, so the next search
# cannot find one that is still going away.
no_window_left() {
    for _ in $(seq 100); do
        [ -z "$(windows_titled VORTEQ)" ] && return 0
        sleep 0.1
    done
    fail "a window stayed after its program ended"
}
# Starts the probe showing its text screen for $1 ms, then ending; the
# window's id goes to $wid.
start() {
    no_window_left
    "$probe" hold text "$1" > probe.out 2> probe.err &
    probe_pid=$!
    wait_window VORTEQ "$probe_pid" 300
}
# Waits up to $1 seconds for the probe to end; its exit code goes to $code.
ended_within() {
    local tries=$(($1 * 20))
    for _ in $(seq "$tries"); do
        if ! kill -0 "$probe_pid" 2> /dev/null; then
            wait "$probe_pid"
            code=$?
            probe_pid=
            return 0
        fi
        sleep 0.05
    done
    return 1
}

# Waits up to 20 s for window $wid to be kept: its program has ended and
# the title says how to leave; the title goes to $title. Fails if the probe
# ends first, as its window then closed with it.
wait_kept() {
    title=
    for _ in $(seq 200); do
        kill -0 "$probe_pid" 2> /dev/null || fail "the window closed when the program ended"
        title=$(window_title "$wid")
        case "$title" in *"press a key or close"*) return 0 ;; esac
        sleep 0.1
    done
    fail "the title does not say how to leave: '$title'"
}

# The program ends after 300 ms; the window stays, showing its last screen.
PC_EXIT_SHOT=last start 300
wait_kept
echo "title: $title"
"$capture" "$wid" kept.png || fail "cannot capture the window"
sleep 2
kill -0 "$probe_pid" 2> /dev/null || fail "the window did not wait for a key"
focus_window "$wid"
xdotool key a
ended_within 3 || fail "a key did not close the kept window"
[ "$code" = 0 ] || fail "exit code $code after the key, expected the program's 0"
[ -f last.png ] || fail "no exit shot"
# The kept window shows the exit screen (blinking text and the cursor may be
# in another phase, hence the allowance).
"$compare" last.png kept.png 0.3 || fail "the kept window does not show the last screen"

# A close ends it as well.
start 200
wait_kept
sleep 1
kill -0 "$probe_pid" 2> /dev/null || fail "the kept window closed before the close"
"$closer" "$wid"
ended_within 3 || fail "closing the kept window did not end it"
[ "$code" = 0 ] || fail "exit code $code after the close, expected 0"

# A screen of nothing but black is not kept: the run ends with its program,
# as an intro left with Esc does.
no_window_left
"$probe" hold black 300 > probe.out 2> probe.err &
probe_pid=$!
ended_within 20 || fail "a black last screen was kept"
[ "$code" = 0 ] || fail "exit code $code of the black screen's run, expected 0"

# A scripted run ends at once, with no key to wait for (its window may come
# and go too fast to be seen).
no_window_left
PC_KEYS='{wait 10}' "$probe" hold text 200 > probe.out 2> probe.err &
probe_pid=$!
ended_within 20 || fail "a scripted run waited at its last screen"
[ "$code" = 0 ] || fail "exit code $code of the scripted run, expected 0"

# The viewer: no sound, past the title, 8 at the menu; its exit screen stays.
mkdir viewer_run && cd viewer_run || fail "cannot make the viewer's folder"
no_window_left
PC_EXIT_SHOT=exit "$viewer" > viewer.out 2> ../probe.err &
probe_pid=$!
wid=
for _ in $(seq 300); do
    wid=$(windows_titled VORTEQ | head -1)
    [ -n "$wid" ] && break
    sleep 0.1
done
[ -n "$wid" ] || fail "no viewer window appeared"
focus_window "$wid"
sleep 0.5
for k in 5 Return 8; do
    xdotool key "$k"
    sleep 1.5
done
title=
for _ in $(seq 200); do
    title=$(window_title "$wid")
    case "$title" in *"press a key or close"*) break ;; esac
    sleep 0.1
done
case "$title" in
    *"press a key or close"*) ;;
    *) fail "the viewer's window did not keep its exit screen: '$title'" ;;
esac
"$capture" "$wid" exit_kept.png || fail "cannot capture the viewer's window"
xdotool key space
ended_within 3 || fail "a key did not close the viewer's kept window"
[ "$code" = 0 ] || fail "the viewer ended with $code, expected 0"
grep -q "Coding By" viewer.out || fail "the exit screen was not printed as well"
"$compare" exit.png exit_kept.png 0.3 || fail "the kept window does not show the exit screen"
cd ..

echo "window keep test passed"
