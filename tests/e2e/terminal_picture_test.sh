#!/bin/bash
# Mode 13h in a terminal: a real picture where the terminal says it shows
# sixel images (xterm as a VT340 under Xvfb, its window captured and compared
# with the program's own shot), half blocks where the terminal answers
# nothing (a pseudo-terminal that never replies).
#   terminal_picture_test.sh WINDOW_PROBE PICTURE_COMPARE WINDOW_CAPTURE SILENT_TERMINAL
set -u
probe=$1
compare=$2
capture=$3
silent=$4

. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
make_work xterm_pid kitty_pid
cd "$work" || exit 1
clean_env DISPLAY

# --- A terminal that answers nothing: half blocks, soon ---------------------
# F10 (ESC [ 21 ~) after 1.5 s ends the probe.
"$silent" 80 25 20 silent.out 1.5 $'\e[21~' -- \
    env PC_DISPLAY=terminal PC_CLOCK=real TERM=xterm-256color "$probe" vga 2> probe.err
code=$?
[ "$code" = 0 ] || fail "the probe in a silent terminal ended with $code, expected 0"
grep -q $'\xe2\x96\x80' silent.out || fail "no half blocks in a terminal that answers nothing"
grep -q 'a=T' silent.out && fail "a kitty picture was sent to a terminal that never said it shows one"
grep -q $'\eP0;1;0q' silent.out && fail "a sixel picture was sent to a terminal that never said it shows one"
echo "silent terminal: half blocks"

# --- xterm as a VT340: sixel ------------------------------------------------
need_tools --for "the sixel part" Xvfb xdotool xterm
start_xvfb 331 390

# The probe's mode 13h picture (256 colours of its own palette) in an 80x24
# xterm of the default 6x13 font.
xterm -ti vt340 -geometry 80x24 -title PICTURE_TEST -e sh -c \
    "env -u DISPLAY PC_DISPLAY=terminal PC_CLOCK=real '$probe' vga 2> probe.err; echo \$? > probe.code" &
xterm_pid=$!
# Found by its class: the program gives the xterm its own title at once.
wait_class_window xterm "$xterm_pid"
sleep 1.5
focus_window "$wid"
xdotool key F4
wait_file probe.png "the probe's shot was not written"
# Captures window $1 into $2 until picture_compare accepts it with the rest
# of the arguments (a loaded machine may take a while to draw), 10 s at most.
capture_until() {
    local win=$1 png=$2
    shift 2
    for _ in $(seq 20); do
        sleep 0.5
        "$capture" "$win" "$png" || fail "cannot capture window $win"
        if [ $# -eq 0 ]; then return 0; fi
        "$compare" probe.png "$png" "$@" > compare.out && { cat compare.out; return 0; }
    done
    cat compare.out
    return 1
}
capture_until "$wid" xterm.png

sixel_place xterm.png
echo "xterm ${width}x${height}, cells ${cw}x${ch}: picture ${w}x${h} at $x,$y"
capture_until "$wid" xterm.png "$x" "$y" "$w" "$h" 4 0.5 ||
    fail "the sixel picture in xterm differs from the program's shot"

xdotool key F10
for _ in $(seq 100); do
    [ -s probe.code ] && break
    sleep 0.05
done
[ "$(cat probe.code 2> /dev/null)" = 0 ] || fail "the probe in xterm did not end with 0"
echo "xterm: the sixel picture matches the shot"

# --- kitty, where it is installed: the kitty graphics protocol --------------
if command -v kitty > /dev/null; then
    rm -f probe.png probe.code
    if start_kitty KITTY_PICTURE_TEST sh -c \
        "env -u DISPLAY PC_DISPLAY=terminal PC_CLOCK=real '$probe' vga 2> probe.err; echo \$? > probe.code"; then
        sleep 2
        focus_window "$wid"
        xdotool key F4
        wait_file probe.png "the probe's shot was not written in kitty"
        # The picture is there once what shows is 4:3 and not a sliver.
        for _ in $(seq 20); do
            sleep 0.5
            "$capture" "$wid" kitty.png || fail "cannot capture the kitty window"
            read -r x y w h < <("$compare" --bbox kitty.png) || continue
            [ "$h" -gt 100 ] && [ $((w * 3)) -ge $((h * 4 - 8)) ] && [ $((w * 3)) -le $((h * 4 + 8)) ] && break
        done
        [ -n "${h:-}" ] || fail "nothing shows in kitty"
        echo "kitty: picture ${w}x${h} at $x,$y"
        [ $((w * 3)) -ge $((h * 4 - 8)) ] && [ $((w * 3)) -le $((h * 4 + 8)) ] || fail "the kitty picture is not 4:3"
        "$compare" probe.png kitty.png "$x" "$y" "$w" "$h" 2 0.5 ||
            fail "the kitty picture differs from the program's shot"
        xdotool key F10
        for _ in $(seq 100); do
            [ -s probe.code ] && break
            sleep 0.05
        done
        [ "$(cat probe.code 2> /dev/null)" = 0 ] || fail "the probe in kitty did not end with 0"
    fi
    kill "$kitty_pid" 2> /dev/null
fi
echo "terminal picture test passed"
