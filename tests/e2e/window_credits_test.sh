#!/bin/bash
# The SAUCE credits in the window's title (Xvfb): while the viewer shows a
# file whose record names its title, author and group, the title that window
# managers show (_NET_WM_NAME, UTF-8) reads "VORTEQ — TITLE by AUTHOR /
# GROUP", dash and accent included; the key after the pause gives the
# program's title back.
#   window_credits_test.sh VIEWER COMMAND
set -u
viewer=$1
command=$2

. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
need_tools Xvfb xdotool xprop python3
make_work viewer_pid
start_xvfb 521 580
clean_env
cd "$work" || exit 1
# A small screen with a record: "Café Lights" by "Artist" of "Group" (é is
# 82h in code page 437).
python3 - << 'PY'
body = b"\x1b[1;36mharbour\x1b[0m\r\n"
def field(text, n):
    return text.ljust(n, b" ")[:n]
record = (b"SAUCE00" + field(b"Caf\x82 Lights", 35) + field(b"Artist", 20) + field(b"Group", 20)
          + b"19961225" + len(body).to_bytes(4, "little") + bytes([1, 1]) + (80).to_bytes(2, "little")
          + (25).to_bytes(2, "little") + bytes(4) + bytes([0, 0]) + bytes(22))
assert len(record) == 128
open("HARBOUR.ANS", "wb").write(body + b"\x1a" + record)
PY
# Waits up to $1 tenths of a second for that title to be $2.
title_becomes() {
    for _ in $(seq "$1"); do
        title=$(window_title "$wid")
        [ "$title" = "$2" ] && return 0
        sleep 0.1
    done
    return 1
}

cp "$viewer" VIEWER.EXE || fail "cannot copy the viewer"
PC_DISPLAY=window PC_CLOCK=virtual COMSPEC="$command" PC_KEYS='5{wait 300}x{wait 300}5{wait 300}{Enter}' \
    ./VIEWER.EXE > viewer.out 2> viewer.err &
viewer_pid=$!
# Found by its class: the credits' title may already stand.
wait_class_window VIEWER.EXE "$viewer_pid" 300
want="VORTEQ — Café Lights by Artist / Group"
title_becomes 100 "$want" || fail "the title during the view is '$title', not '$want'"
echo "title: $title"
focus_window "$wid"
xdotool key x
title_becomes 100 "VORTEQ - VIEWER.EXE" || fail "after the pause the title is '$title'"
kill "$viewer_pid" 2> /dev/null
wait "$viewer_pid" 2> /dev/null
viewer_pid=
echo "PASS"
