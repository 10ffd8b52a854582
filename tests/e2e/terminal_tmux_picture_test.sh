#!/bin/bash
# Mode 13h under tmux. With tmux's default (allow-passthrough off) the
# picture question is dropped by tmux: the menu stays half blocks, and the
# question shows nowhere (neither as the pane's title nor on the screen).
# With allow-passthrough on, inside kitty (where installed) and inside xterm
# as a VT340 (under Xvfb), the question reaches the terminal outside, its
# answer comes back, and the kitty or sixel picture gets through: each window
# is captured and compared with the program's own shot.
#   terminal_tmux_picture_test.sh WINDOW_PROBE PICTURE_COMPARE WINDOW_CAPTURE
set -u
probe=$1
compare=$2
capture=$3

. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
need_tools tmux
make_work kitty_pid xterm_pid
use_tmux
cd "$work" || exit 1
clean_env DISPLAY

# Fails if pane $1's title or screen shows any of the question.
# F10 to the probe in pane $1, which writes its exit code to $1.code: it
# must end with 0 within 5 s, else fail with $2.
quit_with_f10() {
    T send-keys -t "$1" F10
    for _ in $(seq 100); do
        [ -s "$1.code" ] && break
        sleep 0.05
    done
    [ "$(cat "$1.code" 2> /dev/null)" = 0 ] || fail "$2"
}

question_hidden() {
    local title screen
    title=$(T display -p -t "$1" '#{pane_title}')
    screen=$(T capture-pane -p -t "$1")
    case "$title" in *Gi=* | *a=q* | *AAAA*) fail "$1: the picture question is the pane's title: '$title'" ;; esac
    echo "$screen" | grep -q -e 'Gi=' -e 'AAAA' -e 'tmux;' && fail "$1: the picture question is on the screen"
    return 0
}

# --- tmux as it comes: passthrough off, half blocks -------------------------
pane=plain
T -f /dev/null new-session -d -s plain -x 100 -y 30 \
    "env PC_DISPLAY=terminal PC_CLOCK=real TERM=tmux-256color '$probe' vga 2>> probe.err; echo \$? > plain.code; sleep 600"
for _ in $(seq 100); do
    T capture-pane -p -t plain | grep -q $'\xe2\x96\x80' && break
    sleep 0.05
done
T capture-pane -p -t plain | grep -q $'\xe2\x96\x80' || fail "no half blocks under tmux without passthrough"
question_hidden plain
quit_with_f10 plain "the probe under tmux did not end with 0"
echo "tmux without passthrough: half blocks, the question shown nowhere"
T kill-server
sock=

# --- A terminal outside tmux, allow-passthrough on (Xvfb) -----------------
# The probes start a second late: tmux passes nothing on to a terminal
# before its client has attached, and a program asking that soon gets no
# answer (half blocks then).
need_tools --for "the parts outside tmux" Xvfb xdotool xterm
start_xvfb 391 420
printf 'set -g allow-passthrough on\nset -g status off\n' > tmux.conf

# kitty outside (where it is installed and starts): the kitty picture.
kitty_part() {
    use_tmux
    start_kitty TMUX_PICTURE_TEST tmux -S "$sock" -f "$work/tmux.conf" new-session -s pics \
        "sleep 1; env -u DISPLAY PC_DISPLAY=terminal PC_CLOCK=real '$probe' vga 2>> '$work/probe.err'; echo \$? > '$work/pics.code'; sleep 600" ||
        return 0
    pane=pics
    sleep 2
    focus_window "$wid"
    T send-keys -t pics F4
    wait_file probe.png "the probe's shot was not written under tmux in kitty"
    h=
    for _ in $(seq 20); do
        sleep 0.5
        "$capture" "$wid" kitty.png || fail "cannot capture the kitty window"
        read -r x y w h < <("$compare" --bbox kitty.png) || continue
        [ "$h" -gt 100 ] && [ $((w * 3)) -ge $((h * 4 - 8)) ] && [ $((w * 3)) -le $((h * 4 + 8)) ] && break
    done
    [ -n "$h" ] || fail "nothing shows in kitty under tmux"
    echo "kitty through tmux: picture ${w}x${h} at $x,$y"
    [ "$h" -gt 100 ] || fail "no picture came through tmux (half blocks?)"
    [ $((w * 3)) -ge $((h * 4 - 8)) ] && [ $((w * 3)) -le $((h * 4 + 8)) ] || fail "the kitty picture through tmux is not 4:3"
    "$compare" probe.png kitty.png "$x" "$y" "$w" "$h" 2 0.5 ||
        fail "the kitty picture through tmux differs from the program's shot"
    T capture-pane -p -t pics | grep -q $'\xe2\x96\x80' && fail "half blocks under the picture through tmux"
    question_hidden pics
    quit_with_f10 pics "the probe under tmux in kitty did not end with 0"
    echo "kitty through tmux: the picture matches the shot"
    T kill-server
    sock=
    kill "$kitty_pid" 2> /dev/null
}
if command -v kitty > /dev/null; then kitty_part; else echo "kitty is not installed: its part is left out"; fi

# --- xterm as a VT340 outside, allow-passthrough on: the sixel picture -----
use_tmux
rm -f probe.png
xterm -ti vt340 -geometry 80x24 -title TMUX_SIXEL_TEST -e \
    tmux -S "$sock" -f "$work/tmux.conf" new-session -s sixel \
    "sleep 1; env -u DISPLAY PC_DISPLAY=terminal PC_CLOCK=real '$probe' vga 2>> '$work/probe.err'; echo \$? > '$work/sixel.code'; sleep 600" &
xterm_pid=$!
wid=
for _ in $(seq 100); do
    wid=$(xdotool search --onlyvisible --name TMUX_SIXEL_TEST 2> /dev/null | head -1)
    [ -n "$wid" ] && break
    sleep 0.1
done
[ -n "$wid" ] || fail "no xterm window appeared"
pane=sixel
sleep 2.5
T send-keys -t sixel F4
wait_file probe.png "the probe's shot was not written under tmux in xterm"
"$capture" "$wid" xterm.png || fail "cannot capture the xterm window"
sixel_place xterm.png
ok=
for _ in $(seq 20); do
    "$compare" probe.png xterm.png "$x" "$y" "$w" "$h" 4 0.5 > compare.out && { ok=1; break; }
    sleep 0.5
    "$capture" "$wid" xterm.png || fail "cannot capture the xterm window"
done
cat compare.out
[ -n "$ok" ] || fail "the sixel picture through tmux differs from the program's shot"
question_hidden sixel
quit_with_f10 sixel "the probe under tmux in xterm did not end with 0"
echo "xterm through tmux: the sixel picture matches the shot"
echo "terminal tmux picture test passed"
