#!/bin/bash
# vorteq --browse in the window (Xvfb), as a person uses it: the gallery
# comes up titled with the selected piece's name; Right and Enter open the
# 100-row piece, titled with its credits, drawn at its top exactly as
# ansi2png --tall draws it; End shows its last rows, still exactly; Esc
# goes back; a click selects a card, a double click opens one, the wheel
# scrolls it; / and typing narrow the gallery to one piece and Enter opens
# it; q ends the program with 0.
#   browse_window_test.sh VORTEQ ANSI2PNG WINDOW_CAPTURE REGION_COMPARE
set -u
vorteq=$1
ansi2png=$2
capture=$3
compare=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

. "$here/e2e_lib.sh"
need_tools Xvfb xdotool xprop python3
make_work browse_pid
start_xvfb 631 690
clean_env PC_DISPLAY
mkdir "$work/pack" "$work/want"
(cd "$work/pack" && python3 "$here/browse_fixture.py") || fail "cannot write the pack"
"$ansi2png" --tall -o "$work/want" "$work/pack/LONG.ANS" > /dev/null || fail "ansi2png drew no LONG.ANS"
want="$work/want/LONG.png"
[ -f "$want" ] || fail "ansi2png wrote no $want"

PC_DISPLAY=window "$vorteq" --browse "$work/pack" > "$work/browse.out" 2> "$work/probe.err" &
browse_pid=$!
wait_window "VORTEQ" "$browse_pid"
focus_window "$wid"
title_becomes 50 "VORTEQ — FILE_ID.DIZ" || fail "the gallery's title is '$title'"
eval "$(xdotool getwindowgeometry --shell "$wid")"
# The piece is centred; the status line takes the bottom 20 lines.
x=$(((WIDTH - 720) / 2))
view=$((HEIGHT - 20))
[ "$x" -ge 0 ] && [ "$view" -gt 100 ] || fail "a window of ${WIDTH}x$HEIGHT"

shot() {
    sleep 0.3
    "$capture" "$wid" "$work/$1.png" || fail "cannot capture the window"
}

xdotool key Right
sleep 0.2
xdotool key Return
title_becomes 50 "VORTEQ — Long Harbour by Kestrel / Mistral" || fail "the piece's title is '$title'"
shot top
"$compare" "$want" 0 0 "$work/top.png" "$x" 0 720 "$view" || fail "the piece's top is not ansi2png's"
xdotool key End
shot bottom
"$compare" "$want" 0 $((1600 - view)) "$work/bottom.png" "$x" 0 720 "$view" ||
    fail "after End the window does not show the piece's last $view lines"
# Up steps back one row of 16 lines.
xdotool key Up
shot up
"$compare" "$want" 0 $((1600 - view - 16)) "$work/up.png" "$x" 0 720 "$view" || fail "Up did not step one row"

# The mouse: a click on the third card selects it, a double click on the
# second opens it, the wheel scrolls three rows of letters a notch. Cards
# are 196 pixels apart from x 8, their thumbnails from y 26.
xdotool key Escape
sleep 0.2
xdotool mousemove --window "$wid" $((8 + 2 * 196 + 90)) 70 click 1
title_becomes 50 "VORTEQ — short.asc" || fail "a click did not select short.asc: '$title'"
xdotool mousemove --window "$wid" $((8 + 196 + 90)) 70 click --repeat 2 --delay 80 1
title_becomes 50 "VORTEQ — Long Harbour by Kestrel / Mistral" || fail "a double click did not open LONG.ANS"
shot mouse_top
"$compare" "$want" 0 0 "$work/mouse_top.png" "$x" 0 720 "$view" || fail "the double-clicked piece is not at its top"
xdotool click 5
shot wheel
"$compare" "$want" 0 48 "$work/wheel.png" "$x" 0 720 "$view" || fail "a notch of the wheel did not scroll 48 lines"

xdotool key Escape
sleep 0.2
xdotool key slash
sleep 0.1
xdotool type --delay 50 zeb
sleep 0.2
xdotool key Return
title_becomes 50 "VORTEQ — zebra.ans" || fail "the filter did not open zebra.ans: '$title'"
xdotool key q
for _ in $(seq 50); do
    kill -0 "$browse_pid" 2> /dev/null || break
    sleep 0.1
done
kill -0 "$browse_pid" 2> /dev/null && fail "q did not end the browser"
wait "$browse_pid"
status=$?
browse_pid=
[ "$status" = 0 ] || fail "the browser ended with $status"
echo "PASS"
