#!/bin/sh
# The page's libraries, built for WebAssembly from Debian's own source
# packages into build-web/deps/ (prefix build-web/deps/prefix): zlib,
# libpng (the shots' pictures, as natively) and libxmp. Debian's Emscripten cache is frozen, so its ports cannot be used.
# Each library is built once; a later run finds its stamp and does nothing.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
deps=${1:-$top/build-web/deps}
prefix=$deps/prefix
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
mkdir -p "$deps/src" "$prefix"

# apt-get source needs a deb-src line for bookworm main: one of our own.
ensure_sources() {
    list=/etc/apt/sources.list.d/vorteq-src.sources
    if ! apt-get source --print-uris zlib >/dev/null 2>&1; then
        if [ "$(id -u)" != 0 ]; then
            echo "web/deps.sh: apt-get source needs a deb-src line for bookworm; run as root once" >&2
            exit 1
        fi
        printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' >"$list"
        apt-get update
    fi
}

# build NAME SOURCE-PACKAGE CONFIGURE-ARGS...
build() {
    name=$1 package=$2
    shift 2
    [ -f "$deps/$name.stamp" ] && return 0
    ensure_sources
    cd "$deps/src"
    rm -rf "$package"-*/
    apt-get source --download-only "$package" >/dev/null 2>&1 || apt-get source --download-only "$package"
    dsc=$(ls "$package"_*.dsc | head -n 1)
    dpkg-source --no-check -x "$dsc" >/dev/null
    dir=$(ls -d "$package"-*/ | head -n 1)
    cd "$dir"
    emconfigure ./configure --prefix="$prefix" "$@" >"$deps/$name.configure.log" 2>&1
    emmake make -j"$(nproc)" >"$deps/$name.make.log" 2>&1
    emmake make install >"$deps/$name.install.log" 2>&1
    touch "$deps/$name.stamp"
    echo "web/deps.sh: $name built into $prefix"
}

# zlib's configure takes no --host; CHOST names the target instead.
CHOST=wasm32-unknown-emscripten build zlib zlib --static
CPPFLAGS=-I$prefix/include LDFLAGS=-L$prefix/lib \
    build libpng libpng1.6 --host=wasm32-unknown-emscripten --disable-shared --enable-static
build libxmp libxmp --host=wasm32-unknown-emscripten --disable-shared --enable-static
