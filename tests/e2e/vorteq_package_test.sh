#!/bin/bash
# The Debian package of `make deb`, built from the tree already built,
# unpacked (dpkg-deb -x) into a scratch root, and its commands run there:
# vorteq finds lib/vorteq under that root, not /usr. Usage: BUILD_DIR
set -eu
build=$1
command -v dpkg-deb > /dev/null && command -v dpkg-shlibdeps > /dev/null || { echo "dpkg-dev missing"; exit 77; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorteq-deb-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" > "$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(echo "$scratch"/out/vorteq_*.deb)
[ -f "$deb" ] || fail "no package in $scratch/out"
# The runtime libraries, seen by dpkg-shlibdeps, and SDL2, named.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libxmp4 libsdl2-2.0-0; do
  [[ ", $depends," == *", $lib"[\ ,]* ]] || fail "Depends lacks $lib: $depends"
done

root=$scratch/root
dpkg-deb -x "$deb" "$root"
for f in bin/vorteq bin/ansi2png share/applications/vorteq.desktop share/mime/packages/vorteq.xml \
         share/man/man1/vorteq.1 share/man/man1/ansi2png.1 share/vorteq/demo/VORTEQ.ANS \
         share/vorteq/demo/DEMOART.ZIP share/vorteq/demo/VORTEQ.MOD share/vorteq/demo/LAND3.MAP; do
  [ -f "$root/usr/$f" ] || fail "missing /usr/$f"
done
for p in VIEWER.EXE LOGOINTR.EXE STARINTR.EXE FLYOVER.EXE COMMAND.COM PKUNZIP.EXE; do
  [ -x "$root/usr/lib/vorteq/$p" ] || fail "missing /usr/lib/vorteq/$p"
done
grep -qx 'Exec=vorteq %f' "$root/usr/share/applications/vorteq.desktop" || fail "desktop Exec"

"$root/usr/bin/vorteq" --help > "$scratch/help.txt" || fail "vorteq --help exit $?"
grep -q 'vorteq PACK.ZIP' "$scratch/help.txt" || fail "vorteq --help says no PACK.ZIP"
"$root/usr/bin/ansi2png" --help > /dev/null || fail "ansi2png --help"

# A headless view of a file in a folder that has nothing of the pack.
mkdir -p "$scratch/elsewhere" "$scratch/shots" "$scratch/tmp"
printf '\033[1;32mHello from a folder of its own\r\n' > "$scratch/elsewhere/HELLO.ANS"
view() {
  (cd "$scratch/elsewhere" &&
   env -u COMSPEC PC_DISPLAY=headless PC_CLOCK=virtual PC_TIMEOUT=600000 PC_SHOTS="$scratch/shots" \
       TMPDIR="$scratch/tmp" PC_KEYS="$1" "$root/usr/bin/vorteq" "${@:2}")
}
view '5{Enter}5{Enter}{shot view}x{Esc}8' HELLO.ANS || fail "view exit $?"
grep -q 'Hello from a folder of its own' "$scratch/shots/view.txt" || fail "the view shot"
# The demo, from a private copy: the archive (key 7) through the interpreter
# and the archive tool of lib/vorteq; the installed tree left unwritten.
before=$(ls -la "$root/usr/share/vorteq/demo")
view '5{Enter}7{Enter}ZIPPED.ANS{Enter}{shot zip}{Enter}8' || fail "demo exit $?"
grep -q 'unpacked for you' "$scratch/shots/zip.txt" || fail "the archive's member is not shown"
[ "$before" = "$(ls -la "$root/usr/share/vorteq/demo")" ] || fail "the installed demo was written"
! ls "$scratch/tmp" | grep -q viewer-member- || fail "a private folder was left"
echo "package $(basename "$deb"): Depends $depends"
