#!/bin/bash
# Recording in the window (Xvfb): Ctrl+Alt+F5 starts a recording, the title
# says so, a second Ctrl+Alt+F5 stops it and leaves one whole video file,
# WINDOW_PROBE_001.webm, that plays (ffprobe counts its frames, ffmpeg
# decodes all of it); the key never reaches the program. X keymaps bind
# Ctrl+Alt+F5 to the server's console switch, which no client then sees:
# the keymap's server keys are turned off first, as a user of the key does.
# Then PC_RECORD in the window: the marker from the start, and a closed
# window leaves the .mkv whole; and with the X server gone mid-recording
# (Xlib ends the program) the file is still finished whole. PC_OUTPUT_DIR
# takes Ctrl+F5's and Ctrl+Alt+F5's files.
#   window_record_test.sh WINDOW_PROBE WINDOW_CLOSE
set -u
probe=$1
closer=$2

. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"

# F10 ends the probe; a key leaves its kept window. The exit code goes to $code.
end_probe() {
    xdotool key F10
    for _ in $(seq 100); do
        kill -0 "$probe_pid" 2> /dev/null || break
        sleep 0.05
    done
    kill -0 "$probe_pid" 2> /dev/null && xdotool key a
    wait "$probe_pid"
    code=$?
    probe_pid=
}
need_tools Xvfb xdotool xprop setxkbmap ffprobe ffmpeg
make_work probe_pid
start_xvfb 581 640
setxkbmap -option srvrkeys:none || fail "setxkbmap cannot turn the server keys off"
clean_env PC_RECORD
export PC_DISPLAY=window PC_CLOCK=real
cd "$work" || exit 1
marker="recording (Ctrl+Alt+F5)"
# The whole of file $1 decodes, and FFmpeg says nothing of it.
decodes_cleanly() {
    ffmpeg -v error -i "$1" -f null - 2> decode.err || fail "ffmpeg cannot decode $1"
    [ -s decode.err ] && fail "decoding $1 complains: $(cat decode.err)"
}

"$probe" text > probe.out 2> probe.err &
probe_pid=$!
wait_window VORTEQ "$probe_pid" 300
title=$(window_title "$wid")
case "$title" in *"$marker"*) fail "the marker is there before the key: '$title'" ;; esac
focus_window "$wid"
xdotool key ctrl+alt+F5
title_becomes 50 "*$marker" || fail "no marker in the title after Ctrl+Alt+F5: '$title'"
echo "title: $title"
sleep 1.5
xdotool key ctrl+alt+F5
title_becomes 100 "VORTEQ - window_probe" || fail "the marker stayed after the second Ctrl+Alt+F5: '$title'"
end_probe
[ "$code" = 0 ] || fail "the probe ended with $code"

files=$(ls)
videos=$(ls -- *.webm 2> /dev/null | wc -l)
[ "$videos" = 1 ] || fail "not one recording: $files"
[ -f WINDOW_PROBE_001.webm ] || fail "the recording is not WINDOW_PROBE_001.webm: $files"
ls -- *.part > /dev/null 2>&1 && fail "a part file is left: $files"
frames=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames,width,height \
    -of default=nw=1 WINDOW_PROBE_001.webm)
echo "$frames"
n=$(echo "$frames" | sed -n 's/^nb_read_frames=//p')
echo "$frames" | grep -q '^width=720$' || fail "not 720 wide: $frames"
# About 1.5 s at 70 frames a second; a slow machine drops some.
[ "${n:-0}" -ge 35 ] && [ "${n:-0}" -le 300 ] || fail "$n frames for 1.5 s"
decodes_cleanly WINDOW_PROBE_001.webm
# The probe read F10 (4400) alone: Ctrl+Alt+F5 stayed the host's.
grep -v '^4400$' keys.log > /dev/null && fail "keys the probe read: $(tr '\n' ' ' < keys.log)"
grep -q "pc:" probe.err && fail "the host complained: $(cat probe.err)"

# PC_RECORD in the window records from the start; a close finishes the file.
PC_RECORD=$work/closed.mkv "$probe" text > probe.out 2> probe.err &
probe_pid=$!
wait_window VORTEQ "$probe_pid" 300
title_becomes 50 "*$marker" || fail "no marker in the title with PC_RECORD: '$title'"
sleep 1
"$closer" "$wid"
for _ in $(seq 100); do
    kill -0 "$probe_pid" 2> /dev/null || break
    sleep 0.05
done
kill -0 "$probe_pid" 2> /dev/null && fail "closing the window did not end the probe"
wait "$probe_pid"
code=$?
probe_pid=
[ "$code" = 0 ] || fail "the probe ended with $code after the close"
[ -f closed.mkv ] && ! ls -- closed.mkv.*.part > /dev/null 2>&1 || fail "no whole closed.mkv: $(ls)"
frames=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=codec_name,nb_read_frames \
    -of default=nw=1 closed.mkv)
echo "$frames"
echo "$frames" | grep -q '^codec_name=ffv1$' || fail "not FFV1: $frames"
n=$(echo "$frames" | sed -n 's/^nb_read_frames=//p')
[ "${n:-0}" -ge 20 ] || fail "$n frames for a second"
decodes_cleanly closed.mkv
grep -q "pc:" probe.err && fail "the host complained: $(cat probe.err)"

# PC_OUTPUT_DIR names where the keys' files go (a launcher running the
# programs in a private folder names the user's): Ctrl+F5's picture and
# Ctrl+Alt+F5's recording land there, none in the current folder.
mkdir -p out
PC_OUTPUT_DIR=$work/out "$probe" text > probe.out 2> probe.err &
probe_pid=$!
wait_window VORTEQ "$probe_pid" 300
focus_window "$wid"
xdotool key ctrl+F5
xdotool key ctrl+alt+F5
title_becomes 50 "*$marker" || fail "no marker in the title after Ctrl+Alt+F5 with PC_OUTPUT_DIR: '$title'"
sleep 0.5
xdotool key ctrl+alt+F5
title_becomes 100 "VORTEQ - window_probe" || fail "the marker stayed with PC_OUTPUT_DIR: '$title'"
end_probe
[ "$code" = 0 ] || fail "the probe ended with $code with PC_OUTPUT_DIR"
[ -s out/snap0000.png ] || fail "no out/snap0000.png: $(ls out)"
[ -s out/WINDOW_PROBE_001.webm ] || fail "no out/WINDOW_PROBE_001.webm: $(ls out)"
ls -- snap*.png > /dev/null 2>&1 && fail "a picture in the current folder: $(ls)"
[ -e WINDOW_PROBE_002.webm ] && fail "a recording in the current folder: $(ls)"
decodes_cleanly out/WINDOW_PROBE_001.webm

# The X server goes while a recording runs: the program ends (Xlib's exit),
# finishing the file on its way out.
PC_RECORD=$work/lost.webm "$probe" text > probe.out 2> probe.err &
probe_pid=$!
wait_window VORTEQ "$probe_pid" 300
title_becomes 50 "*$marker" || fail "no marker in the title with PC_RECORD: '$title'"
sleep 1
kill "$xvfb_pid"
wait "$xvfb_pid" 2> /dev/null
xvfb_pid=
for _ in $(seq 200); do
    kill -0 "$probe_pid" 2> /dev/null || break
    sleep 0.05
done
kill -0 "$probe_pid" 2> /dev/null && fail "the probe runs on without its X server"
wait "$probe_pid"
code=$?
probe_pid=
[ "$code" -lt 128 ] || fail "the probe died of signal $((code - 128)) without its X server"
[ -f lost.webm ] && ! ls -- lost.webm.*.part > /dev/null 2>&1 || fail "no whole lost.webm: $(ls)"
decodes_cleanly lost.webm
grep -q "Sanitizer\|terminate" probe.err && fail "the probe's end: $(cat probe.err)"
echo "PASS"
