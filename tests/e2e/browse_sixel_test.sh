#!/bin/bash
# vorteq --browse in a terminal that shows pictures (xterm as a VT340 under
# Xvfb): a piece opens as a sixel picture fitted to the terminal's width,
# the same as ansi2png draws it scaled to that size; q gives the terminal
# its text back.
#   browse_sixel_test.sh VORTEQ ANSI2PNG WINDOW_CAPTURE PICTURE_COMPARE
set -u
vorteq=$1
ansi2png=$2
capture=$3
compare=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

. "$here/e2e_lib.sh"
need_tools Xvfb xdotool xterm python3
make_work xterm_pid
clean_env PC_DISPLAY
start_xvfb 691 750
mkdir "$work/pack" "$work/want"
cd "$work" || exit 1
(cd pack && python3 "$here/browse_fixture.py") || fail "cannot write the pack"
# A screen of 25 rows, each its own colours on its own background.
python3 - << 'PY'
rows = b"".join(b"\x1b[%d;%d;%dmrow %02d %s\x1b[0m\r\n" % (i % 2, 30 + i % 8, 40 + (i + 3) % 8, i, b"#" * (40 + i))
                for i in range(25))
open("pack/SCREEN.ANS", "wb").write(rows)
PY
"$ansi2png" --tall -o want pack/SCREEN.ANS > /dev/null && [ -f want/SCREEN.png ] || fail "ansi2png drew no SCREEN.ANS"
read -r pw ph < <("$compare" --size want/SCREEN.png)
[ "$pw" = 720 ] && [ "$ph" = 400 ] || fail "ansi2png's SCREEN.png is ${pw}x$ph, not 720x400"

xterm -ti vt340 -geometry 80x24 -title BROWSE_SIXEL -e sh -c \
    "env -u DISPLAY '$vorteq' --browse '$work/pack' 2> browse.err; echo \$? > browse.code" &
xterm_pid=$!
wait_class_window xterm "$xterm_pid"
sleep 1.5
focus_window "$wid"
xdotool key slash
xdotool type --delay 50 screen
sleep 0.3
xdotool key Return
sleep 1
"$capture" "$wid" xterm.png || fail "cannot capture xterm"
read -r width height < <("$compare" --size xterm.png)
cw=$(((width - 4) / 80))
ch=$(((height - 4) / 24))
# The piece's width fitted to the terminal's, as many of its lines as 23
# rows hold, in whole sixel bands.
w=$((80 * cw))
lines=$((23 * ch * 720 / w))
[ "$lines" -gt 400 ] && lines=400
[ "$lines" = 400 ] || fail "a terminal of ${cw}x$ch cells does not hold the whole piece; the test needs it to"
h=$((400 * w / 720))
h=$((h - h % 6))
echo "xterm ${width}x$height, cells ${cw}x$ch: picture ${w}x$h at 2,2"
ok=
for _ in $(seq 10); do
    "$compare" want/SCREEN.png xterm.png 2 2 "$w" "$h" 4 2 > compare.out && ok=1 && break
    sleep 0.5
    "$capture" "$wid" xterm.png || fail "cannot capture xterm"
done
cat compare.out
[ -n "$ok" ] || fail "the sixel picture in xterm is not ansi2png's picture of the piece"
xdotool key q
for _ in $(seq 50); do
    [ -s browse.code ] && break
    sleep 0.1
done
[ "$(cat browse.code 2> /dev/null)" = 0 ] || fail "the browser in xterm did not end with 0: $(cat browse.err)"
echo "PASS"
