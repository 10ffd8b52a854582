#!/bin/bash
# The window on a display without a GPU (Xvfb is one): no GL rasterizer on
# the CPU is loaded (nothing of it mapped into the process), the process
# keeps to a few threads, and the window still shows what the program drew
# after changes that touch a few rows only (typed keys, a mode set, a
# resize). PC_RENDERER=accelerated asks for the GL renderer anyway, which
# here is the CPU one: then it is mapped and the picture is the same, so the
# map check is seen to tell the two apart. A bad PC_RENDERER is said and
# the choice left to the window. The window loads SDL2 itself when it
# opens (no program links it), so the library is mapped once it is up.
#   window_light_test.sh WINDOW_PROBE WINDOW_COMPARE WINDOW_CAPTURE
set -u
probe=$1
compare=$2
capture=$3

. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
need_tools Xvfb xdotool xprop
make_work probe_pid
start_xvfb 391 450
clean_env PC_RENDERER
export PC_DISPLAY=window PC_CLOCK=real
cd "$work" || exit 1

# Starts the probe on its text screen; the window's id goes to $wid.
start() {
    rm -f keys.log probe.png
    "$probe" text > probe.out 2> probe.err &
    probe_pid=$!
    wait_window VORTEQ "$probe_pid"
    focus_window "$wid"
    sleep 0.3
}

# Ends the probe with F10, and the window it keeps with a key, and waits for it.
finish() {
    xdotool key F10
    for _ in $(seq 100); do
        kill -0 "$probe_pid" 2> /dev/null || break
        sleep 0.1
        xdotool key space 2> /dev/null
    done
    wait "$probe_pid"
    local code=$?
    probe_pid=
    [ "$code" = 0 ] || fail "probe exit code $code, expected 0"
}

# Libraries of a GL that draws on the CPU mapped into the probe: 0 or 1.
software_gl_mapped() {
    grep -q -E 'libLLVM|swrast_dri|llvmpipe' "/proc/$probe_pid/maps" && echo 1 || echo 0
}

# Types a little (each key redraws the typed row and the cursor's), shoots,
# and checks the window against the shot; then mode 13h, exactly, in a
# window of another shape. $1 names the run.
check_pictures() {
    xdotool type --delay 60 'ab1'
    wait_keys 3
    xdotool key BackSpace
    wait_keys 4
    xdotool key F4
    wait_keys 5
    wait_file probe.png
    sleep 0.3
    cp probe.png "$1_text.png"
    "$capture" "$wid" "$1_text_window.png" || fail "cannot capture the window"
    # Blinking text and the cursor may be in the other phase: a small allowance.
    "$compare" "$1_text.png" "$1_text_window.png" 0.2 || fail "$1: the window's text screen differs"
    xdotool key F2
    wait_keys 6
    xdotool windowsize "$wid" 803 611
    sleep 0.8
    rm -f probe.png
    xdotool key F4
    wait_keys 7
    wait_file probe.png
    sleep 0.3
    cp probe.png "$1_vga.png"
    "$capture" "$wid" "$1_vga_window.png" || fail "cannot capture the window"
    "$compare" "$1_vga.png" "$1_vga_window.png" 0 || fail "$1: the window's mode 13h screen differs"
}

start
grep -q libSDL2 "/proc/$probe_pid/maps" || fail "the window is up without SDL2 mapped"
[ "$(software_gl_mapped)" = 0 ] || fail "a GL rasterizer on the CPU is mapped: $(grep -o -E '/[^ ]*(LLVM|swrast|llvmpipe)[^ ]*' "/proc/$probe_pid/maps" | sort -u | tr '\n' ' ')"
threads=$(sed -n 's/^Threads:[[:space:]]*//p' "/proc/$probe_pid/status")
[ "$threads" -le 4 ] || fail "$threads threads: $(cat /proc/"$probe_pid"/task/*/comm | sort | uniq -c | tr '\n' ' ')"
echo "no GPU: no CPU GL mapped, $threads threads"
check_pictures software
finish

# The GL renderer asked for: here it is the CPU one, and the picture stays.
PC_RENDERER=accelerated start
[ "$(software_gl_mapped)" = 1 ] || fail "PC_RENDERER=accelerated did not load the GL renderer"
check_pictures accelerated
finish
echo "PC_RENDERER=accelerated: the GL renderer, same pictures"

PC_RENDERER=fast start
grep -q 'PC_RENDERER must be auto, software or accelerated, not "fast"' probe.err ||
    fail "a bad PC_RENDERER was not said"
[ "$(software_gl_mapped)" = 0 ] || fail "a bad PC_RENDERER loaded the GL rasterizer"
finish
echo "window light test passed"
