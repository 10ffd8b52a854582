#!/bin/bash
# The Debian packages of `make deb` (vorteq, vorteq-recorder), built from the
# tree already built: every program in them stripped, the FFmpeg libraries
# needed by the recorder's package alone, the main package unpacked
# (dpkg-deb -x) into a scratch root and its commands run there (vorteq finds
# lib/vorteq under that root, not /usr); then a recording there without the
# recorder, with it, and with the recorder unable to load its libraries.
# Usage: BUILD_DIR
set -eu
build=$(realpath "$1")
command -v dpkg-deb > /dev/null && command -v dpkg-shlibdeps > /dev/null || { echo "dpkg-dev missing"; exit 77; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorteq-deb-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" > "$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
main=$(echo "$scratch"/out/vorteq_*.deb)
recorder=$(echo "$scratch"/out/vorteq-recorder_*.deb)
[ -f "$main" ] && [ -f "$recorder" ] || fail "not both packages in $scratch/out: $(ls "$scratch/out")"

# Every ELF file of both packages stripped: no debug sections, no symbol
# table but the dynamic one.
for deb in "$main" "$recorder"; do
  x=$scratch/x/$(basename "$deb")
  mkdir -p "$x"
  dpkg-deb -x "$deb" "$x"
  elves=0
  while IFS= read -r -d '' f; do
    [ "$(head -c 4 "$f")" = $'\x7fELF' ] || continue
    elves=$((elves + 1))
    sections=$(readelf -SW "$f") || fail "readelf ${f#"$x"}"
    ! grep -Eq ' \.(debug_[a-z_]+|zdebug_[a-z_]+|symtab) ' <<< "$sections" ||
      fail "$(basename "$deb"): ${f#"$x"} is not stripped: $(grep -Eo '\.(z?debug_[a-z_]+|symtab)' <<< "$sections" | tr '\n' ' ')"
  done < <(find "$x" -type f -print0)
  [ "$elves" -gt 0 ] || fail "$(basename "$deb") has no program"
done
# The recorder is in its own package, and only there.
[ "$(dpkg-deb -c "$recorder" | grep -c '^-')" = 1 ] && dpkg-deb -c "$recorder" | grep -q ' ./usr/lib/vorteq/vorteq-record$' ||
  fail "vorteq-recorder holds more or other than lib/vorteq/vorteq-record: $(dpkg-deb -c "$recorder")"
! dpkg-deb -c "$main" | grep -q 'vorteq-record' || fail "the recorder is in the main package too"

# The main package: the runtime libraries, seen by dpkg-shlibdeps, SDL2,
# named, and none of FFmpeg's, whose recorder it recommends.
field() { dpkg-deb -f "$1" "$2"; }
has() { [[ ", $1," == *", $2"[\ ,]* ]]; }
depends=$(field "$main" Depends)
for lib in libc6 libxmp4 libsdl2-2.0-0; do
  has "$depends" "$lib" || fail "Depends lacks $lib: $depends"
done
! grep -Eq 'libav|libsw|libpostproc' <<< "$depends" || fail "the main package depends on FFmpeg: $depends"
recommends=$(field "$main" Recommends)
has "$recommends" vorteq-recorder || fail "Recommends lacks vorteq-recorder: $recommends"
# The recorder's: FFmpeg's libraries and the main package of its version.
recorder_depends=$(field "$recorder" Depends)
for lib in libavcodec libavformat libswscale libswresample; do
  grep -Eq "(^|, )$lib[0-9]+ " <<< "$recorder_depends" || fail "the recorder's Depends lacks $lib: $recorder_depends"
done
has "$recorder_depends" "vorteq (= $(field "$main" Version))" || fail "the recorder's Depends lacks its vorteq: $recorder_depends"

# The runs below happen where the build tree cannot be seen (a tmpfs over
# it, in a mount namespace of their own), so that nothing of the build, its
# recorder least of all, stands in for what the package lacks; each file of
# $hide is /dev/null there. Without mount namespaces they run as they are,
# and the recording without the recorder is not tried.
ns=()
if unshare -m true 2> /dev/null; then
  ns=(unshare -m)
elif unshare -rm true 2> /dev/null; then
  ns=(unshare -rm)
fi
[[ "$scratch/" != "$build/"* ]] || ns=()
hide=
unseen() {
  if [ ${#ns[@]} = 0 ]; then
    "$@"
    return
  fi
  "${ns[@]}" bash -c 'mount -t tmpfs none "$1" || exit 90
    for f in $2; do mount --bind /dev/null "$f" || exit 90; done
    shift 2; exec "$@"' unseen "$build" "$hide" "$@"
}

root=$scratch/root
dpkg-deb -x "$main" "$root"
for f in bin/vorteq bin/ansi2png share/applications/vorteq.desktop share/mime/packages/vorteq.xml \
         share/man/man1/vorteq.1 share/man/man1/ansi2png.1 share/vorteq/demo/VORTEQ.ANS \
         share/vorteq/demo/DEMOART.ZIP share/vorteq/demo/VORTEQ.MOD share/vorteq/demo/LAND3.MAP; do
  [ -f "$root/usr/$f" ] || fail "missing /usr/$f"
done
for p in VIEWER.EXE LOGOINTR.EXE STARINTR.EXE FLYOVER.EXE COMMAND.COM PKUNZIP.EXE; do
  [ -x "$root/usr/lib/vorteq/$p" ] || fail "missing /usr/lib/vorteq/$p"
done
grep -qx 'Exec=vorteq %f' "$root/usr/share/applications/vorteq.desktop" || fail "desktop Exec"
# The browser is offered under "Open with" for ZIPs and folders, never made
# their default: its own entry, and no mimeapps.list anywhere in the package.
browse_entry=$root/usr/share/applications/vorteq-browse.desktop
grep -qx 'Exec=vorteq --browse %f' "$browse_entry" || fail "the browser's desktop entry: no Exec"
grep -qx 'MimeType=application/zip;inode/directory;' "$browse_entry" || fail "the browser's desktop entry: MimeType"
[ -z "$(find "$root" -name mimeapps.list)" ] || fail "the package sets a default application"

unseen "$root/usr/bin/vorteq" --help > "$scratch/help.txt" || fail "vorteq --help exit $?"
grep -q 'vorteq PACK.ZIP' "$scratch/help.txt" || fail "vorteq --help says no PACK.ZIP"
unseen "$root/usr/bin/ansi2png" --help > /dev/null || fail "ansi2png --help"

# A headless view of a file in a folder that has nothing of the pack.
mkdir -p "$scratch/elsewhere" "$scratch/shots" "$scratch/tmp" "$scratch/videos"
printf '\033[1;32mHello from a folder of its own\r\n' > "$scratch/elsewhere/HELLO.ANS"
view() {
  (cd "$scratch/elsewhere" &&
   unseen env -u COMSPEC PC_DISPLAY=headless PC_CLOCK=virtual PC_TIMEOUT=600000 PC_SHOTS="$scratch/shots" \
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

# A recording of that view: the view goes on, and a recording that cannot
# be made says once, in one line, what to install.
record() {
  rm -f "$scratch/shots/view.txt"
  PC_RECORD="$scratch/videos/$1.webm" view '5{Enter}5{Enter}{shot view}x{Esc}8' HELLO.ANS 2> "$scratch/$1.err" ||
    fail "$1: view exit $?: $(cat "$scratch/$1.err")"
  grep -q 'Hello from a folder of its own' "$scratch/shots/view.txt" || fail "$1: the view shot"
}
says_what_to_install() {
  local lines
  lines=$(grep -c 'cannot record' "$scratch/$1.err") || true
  [ "$lines" = 1 ] || fail "$1: not one line of a recording that failed: $(cat "$scratch/$1.err")"
  local line
  line=$(grep 'cannot record' "$scratch/$1.err")
  [[ "$line" =~ ^pc:\ cannot\ record\ to\ .*/$1\.webm:\ recording\ needs\ FFmpeg\'s\ libraries:\ apt\ install\ vorteq-recorder\ \(or\ (.+)\)$ ]] ||
    fail "$1: the line says otherwise: $line"
  # The libraries it names are the ones the recorder's package brings.
  for lib in ${BASH_REMATCH[1]}; do
    has "$recorder_depends" "$lib" || fail "$1: $lib named, not in the recorder's Depends: $recorder_depends"
  done
  [ ! -e "$scratch/videos/$1.webm" ] || fail "$1: a file was made"
}
if [ ${#ns[@]} != 0 ]; then
  record without
  says_what_to_install without
  [ "$(wc -l < "$scratch/without.err")" = 1 ] || fail "without: more than the one line: $(cat "$scratch/without.err")"
else
  echo "no mount namespace: the recording without the recorder is not tried"
fi
dpkg-deb -x "$recorder" "$root"
record with
! grep -q . "$scratch/with.err" || fail "with: $(cat "$scratch/with.err")"
[ "$(head -c 4 "$scratch/videos/with.webm" | od -An -tx1 | tr -d ' ')" = 1a45dfa3 ] || fail "with: no WebM file made"
if [ ${#ns[@]} != 0 ]; then
  # The recorder unable to load libavcodec: the loader's exit 127.
  hide=$(ldd "$root/usr/lib/vorteq/vorteq-record" | awk '$1 ~ /^libavcodec\.so/ { print $3 }')
  [ -f "$hide" ] || fail "ldd finds no libavcodec for the recorder"
  record unloadable
  says_what_to_install unloadable
  hide=
fi
echo "packages $(basename "$main"): Depends $depends; Recommends $recommends;" \
     "$(basename "$recorder"): Depends $recorder_depends"
