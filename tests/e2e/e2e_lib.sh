# The set-up the end-to-end shell tests share, sourced by each of them (never
# run alone): the tool check, the work folder and its cleanup, `fail`, an X
# server and a tmux server of the test's own. Each test keeps its own checks.

# Pid variables the cleanup ends, in order; make_work sets them.
e2e_pids=
# What the lines of probe.err are labelled with when a test fails.
stderr_label="probe stderr"
# The tmux server's socket, once use_tmux has chosen it.
sock=

# Ends the test with 77 (a skip to ctest) unless every TOOL is installed;
# `--for WHAT` names the part of the test that needs them.
need_tools() {
    local what= tool
    if [ "${1:-}" = --for ]; then
        what=" ($2)"
        shift 2
    fi
    for tool in "$@"; do
        if ! command -v "$tool" > /dev/null; then
            echo "SKIP: $tool is not installed$what"
            exit 77
        fi
    done
}

# Makes the work folder $work (/tmp/<script name>.XXXXXX) and sets the
# cleanup to run on exit; the named PID_VARIABLEs start empty and are what
# the cleanup ends.
make_work() {
    local var
    e2e_pids="$*"
    for var in "$@"; do printf -v "$var" ''; done
    xvfb_pid=
    work=$(mktemp -d "/tmp/$(basename "$0" .sh).XXXXXX")
    trap e2e_cleanup EXIT
}

# Ends what the test started (its pids, then Xvfb, then the tmux server) and
# removes the work folder, or keeps it with KEEP=1.
e2e_cleanup() {
    local var
    for var in $e2e_pids xvfb_pid; do
        [ -n "${!var:-}" ] && kill "${!var}" 2> /dev/null
    done
    [ -n "$sock" ] && T kill-server 2> /dev/null
    wait 2> /dev/null
    if [ -z "${KEEP:-}" ]; then rm -rf "$work"; else echo "kept $work"; fi
}

# Fails the test with a message, the tmux pane ($pane, else "run") where a
# tmux server is in use and what the programs wrote to probe.err.
fail() {
    echo "FAIL: $*"
    if [ -n "$sock" ]; then
        echo "--- screen:"
        T capture-pane -p -t "${pane:-run}" 2> /dev/null
    fi
    [ -f "$work/probe.err" ] && sed "s/^/$stderr_label: /" "$work/probe.err"
    exit 1
}

# Unsets what would steer the programs away from what the tests expect (a
# machine, keys, shots or a time limit from the caller's environment), and
# any further VARIABLEs named.
clean_env() {
    unset PC_MACHINE PC_KEYS PC_EXIT_SHOT PC_TIMEOUT WAYLAND_DISPLAY "$@"
}

# Starts Xvfb on the first free display number from $1 to $2 (each test has
# its own range, so tests run side by side never pick the same one), waits
# until the display is our server's and points DISPLAY at it. Suites run
# side by side (other checkouts) share the ranges: one may take a number
# between our look and our start, and then our server dies at once while
# the socket there is the other's. A display counts as ours only once its
# lock names our server; else the next number is tried. The server never
# resets: by default it does whenever its last client leaves (a program
# ended, an xdotool call done), and a program connecting during a reset was
# left with a window the server no longer had.
start_xvfb() {
    local n disp= owner
    for n in $(seq "$1" "$2"); do
        if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then continue; fi
        Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp -noreset >> "$work/xvfb.log" 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 400); do
            kill -0 "$xvfb_pid" 2> /dev/null || break
            owner=$( { tr -d ' \n' < "/tmp/.X$n-lock"; } 2> /dev/null)
            if [ "$owner" = "$xvfb_pid" ] && [ -e "/tmp/.X11-unix/X$n" ]; then
                disp=$n
                break 2
            fi
            sleep 0.05
        done
        kill "$xvfb_pid" 2> /dev/null
        wait "$xvfb_pid" 2> /dev/null
        xvfb_pid=
    done
    [ -n "$disp" ] || fail "no X display of our own from $1 to $2"
    export DISPLAY=":$disp"
}

# The title of window $1 as window managers show it (_NET_WM_NAME, UTF-8).
# The windows give their titles in UTF-8, which xdotool's name search and
# getwindowname do not read.
window_title() {
    xprop -id "$1" _NET_WM_NAME 2> /dev/null | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'
}

# The visible windows whose title starts with $1.
windows_titled() {
    local w
    for w in $(xdotool search --onlyvisible --class . 2> /dev/null); do
        case "$(window_title "$w")" in "$1"*) echo "$w" ;; esac
    done
}

# Waits up to $1 tenths of a second for window $wid's title to match $2 (a case
# pattern); the title is left in $title.
title_becomes() {
    for _ in $(seq "$1"); do
        title=$(window_title "$wid")
        # shellcheck disable=SC2254
        case "$title" in $2) return 0 ;; esac
        sleep 0.1
    done
    return 1
}

# Waits up to $3 tenths of a second (default 100) for a visible window whose
# title starts with $1 and sets wid to it; fails when process $2 ends first
# or none appears.
wait_window() {
    wid=
    for _ in $(seq "${3:-100}"); do
        wid=$(windows_titled "$1" | head -1)
        [ -n "$wid" ] && return 0
        kill -0 "$2" 2> /dev/null || fail "the program ended before its window showed"
        sleep 0.1
    done
    fail "no window named $1 appeared"
}

# Waits up to $3 tenths of a second (default 100) for a visible window of
# class $1 (found by class: a program may retitle its window at once) and
# sets wid to it; fails when process $2 ends first or none appears.
wait_class_window() {
    wid=
    for _ in $(seq "${3:-100}"); do
        wid=$(xdotool search --onlyvisible --class "$1" 2> /dev/null | head -1)
        [ -n "$wid" ] && return 0
        kill -0 "$2" 2> /dev/null || fail "the program ended before its window showed"
        sleep 0.1
    done
    fail "no window of class $1 appeared"
}

# Starts kitty under Xvfb titled $1, running the rest as its command, with
# software OpenGL and a black background (the probe's picture has a white
# frame, so what is not black is the picture); sets kitty_pid and wid.
# False, with kitty ended, when its window does not come (no OpenGL here).
start_kitty() {
    local title=$1
    shift
    LIBGL_ALWAYS_SOFTWARE=1 kitty --title "$title" -o remember_window_size=no -o initial_window_width=900 \
        -o initial_window_height=560 -o window_padding_width=0 -o background=#000000 "$@" \
        > kitty.log 2>&1 &
    kitty_pid=$!
    wid=
    for _ in $(seq 100); do
        # By its class too: the program in it may have titled it already.
        wid=$( (xdotool search --onlyvisible --name "$title"; xdotool search --onlyvisible --class kitty) \
            2> /dev/null | head -1)
        [ -n "$wid" ] && return 0
        kill -0 "$kitty_pid" 2> /dev/null || break
        sleep 0.1
    done
    echo "kitty did not start here (no OpenGL?): its part is left out"
    kill "$kitty_pid" 2> /dev/null
    return 1
}

# Gives window $1 the keyboard, waiting for it where the server allows.
focus_window() {
    xdotool windowfocus --sync "$1" 2> /dev/null || xdotool windowfocus "$1"
}

# A tmux server of the test's own, reached with T; its socket lives in the
# work folder, so it goes with it.
use_tmux() {
    sock="$work/tmux.sock"
}
T() { tmux -S "$sock" "$@"; }

# Waits until the probe has logged $1 keys in keys.log.
wait_keys() {
    local log="$work/keys.log"
    for _ in $(seq 100); do
        [ -f "$log" ] && [ "$(wc -l < "$log")" -ge "$1" ] && return 0
        sleep 0.05
    done
    fail "the probe logged $( [ -f "$log" ] && wc -l < "$log" || echo 0) keys, expected $1"
}

# Waits up to 5 s for the file $1; fails with the message $2 (default: "$1
# was not written") when it does not come.
wait_file() {
    for _ in $(seq 100); do
        [ -f "$1" ] && return 0
        sleep 0.05
    done
    fail "${2:-$1 was not written}"
}

# Where xterm (80x24 cells) puts the sixel picture, from its capture $1:
# the largest 4:3 rectangle of whole sixel bands in the cells but the last
# row (an image there scrolls xterm), centred by cells, inside xterm's
# 2-pixel border. Sets x, y, w, h, and width, height (of the capture) and
# cw, ch (of a cell). Needs $compare (window_compare).
sixel_place() {
    local cols rows
    read -r width height < <("$compare" --size "$1")
    cw=$(((width - 4) / 80))
    ch=$(((height - 4) / 24))
    h=$((23 * ch))
    [ $((80 * cw * 3 / 4)) -lt "$h" ] && h=$((80 * cw * 3 / 4))
    h=$((h - h % 6))
    w=$((h * 4 / 3))
    cols=$(((w + cw - 1) / cw))
    rows=$(((h + ch - 1) / ch))
    x=$((2 + (80 - cols) / 2 * cw))
    y=$((2 + (24 - rows) / 2 * ch))
}
