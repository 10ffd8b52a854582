#!/bin/bash
# vorteq --browse in a terminal (tmux, 80x24): the list shows the pieces'
# real names and the long piece's credits, FILE_ID.DIZ first, with a
# preview; Enter opens the piece at its first row, End reaches its last
# row's text, the filter narrows the list, and q or Esc from the gallery
# puts the terminal back (the shell's screen, not the browser's); r runs
# the pack's viewer and the browser comes back after it.
#   browse_terminal_test.sh VORTEQ
set -u
vorteq=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

. "$here/e2e_lib.sh"
need_tools tmux python3
make_work
use_tmux
clean_env PC_DISPLAY DISPLAY
mkdir "$work/pack"
(cd "$work/pack" && python3 "$here/browse_fixture.py") || fail "cannot write the pack"

pane_has() {  # waits up to 5 s for the pane to show $1
    for _ in $(seq 50); do
        T capture-pane -p -t "$pane" | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    return 1
}
line() { T capture-pane -p -t "$pane" | sed -n "${1}p"; }

# The browser in a tmux session of its own named $1 (the pane the test reads).
run_once() {
    pane=$1
    T new-session -d -s "$pane" -x 80 -y 24 \
        "echo BEFORE; env -u DISPLAY -u WAYLAND_DISPLAY PC_KEYS='5{wait 500}{Esc}{wait 1500}8' '$vorteq' --browse '$work/pack'; echo \"EXIT=\$?\"; sleep 60"
    pane_has "pieces" || fail "the browser did not start"
}

run_once first
[ "$(line 2 | awk '{print $1}')" = FILE_ID.DIZ ] || fail "FILE_ID.DIZ is not first: $(line 2)"
line 3 | grep -q "LONG.ANS *Long Harbour *Kestrel / Mistral *1996-12-25" || fail "LONG.ANS's row: $(line 3)"
pane_has "short.asc" && pane_has "zebra.ans" || fail "not every name is listed"
pane_has "THE PACK" || fail "no preview of FILE_ID.DIZ"
T send-keys -t "$pane" Down
sleep 0.2
T send-keys -t "$pane" Enter
pane_has "LONG.ANS  i iCE off" || fail "Enter did not open LONG.ANS"
line 1 | grep -q "line 001 of the long piece" || fail "the piece does not start at its first row: $(line 1)"
T send-keys -t "$pane" End
pane_has "line 100 of the long piece" || fail "End does not reach the last row"
line 23 | grep -q "line 100 of the long piece" || fail "the last row is not at the bottom: $(line 23)"
pane_has "100%" || fail "the status line does not say the end is reached"
T send-keys -t "$pane" PageUp
sleep 0.3
line 1 | grep -q "line 056 of the long piece" && line 23 | grep -q "line 078 of the long piece" ||
    fail "PgUp did not go back a page less its one row kept: $(line 1) .. $(line 23)"
T send-keys -t "$pane" Escape
sleep 0.3
T send-keys -t "$pane" /
sleep 0.1
T send-keys -t "$pane" zeb
pane_has "1 of 4 pieces" || fail "the filter did not narrow the list"
T send-keys -t "$pane" Escape
pane_has "4 of 4 pieces" || fail "Esc did not clear the filter"
sleep 0.3
T send-keys -t "$pane" q
pane_has "EXIT=0" || fail "q did not end the browser with 0"
# The alternate screen left: the shell's own line is back.
pane_has "BEFORE" || fail "the terminal's screen was not put back"
pane_has "pieces" && fail "the browser's screen is still shown"

# r: the pack's own viewer on the same files (its keys scripted: no sound,
# past its intro, 8 quits), then the browser again.
run_once second
T send-keys -t "$pane" r
gone=
for _ in $(seq 100); do
    T capture-pane -p -t "$pane" | grep -qF "pieces" || { gone=1; break; }
    sleep 0.1
done
[ -n "$gone" ] || fail "r did not start the pack's viewer"
for _ in $(seq 3); do pane_has "4 of 4 pieces" && break; done
pane_has "4 of 4 pieces" || fail "the browser did not come back after the viewer"
sleep 0.2
T send-keys -t "$pane" Escape
pane_has "EXIT=0" || fail "Esc from the gallery did not end the browser"
# The viewer's own last screen stays, as it leaves it; the browser's is gone.
pane_has "pieces" && fail "the browser's screen is still shown after Esc"
echo "PASS"
