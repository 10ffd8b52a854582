# Set-up and the two everyday jobs:
#   make run    install what is missing, build, and run the viewer on the demo pack
#               (ARGS=... hands a folder, archive or file to the vorteq command)
#   make deb    build the Debian packages build/vorteq_VERSION_amd64.deb and
#               build/vorteq-recorder_VERSION_amd64.deb (the recorder, FFmpeg's libraries)
#   make test   install what is missing, build, and run every test through CTest
#               (then again under the sanitizers; `make asan` for that run alone)
#   make web    build the page (build-web/site: index.html, the module, the pack's
#               files) and serve it on http://localhost:8000/ (`make web-site`
#               builds it only)

PACKAGES := build-essential cmake pkg-config libsdl2-dev libxmp-dev \
            libpng-dev googletest libgtest-dev libbenchmark-dev clang-14 libclang-rt-14-dev clang-format \
            libx11-dev xvfb xdotool x11-utils xauth tmux unzip zip xterm libsixel-bin kitty ansilove \
            dpkg-dev libavcodec-dev libavformat-dev libswscale-dev libswresample-dev ffmpeg \
            console-setup-linux console-data fonts-amiga libfreetype-dev
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# The page's tools, each installed (from Debian) only when its command is
# missing: a node that came with npm from elsewhere is kept.
WEB_TOOLS := emcc:emscripten chromium:chromium node:nodejs npm:npm
WEB_PORT ?= 8000

.PHONY: all deps configure build run deb test asan fuzz clean web web-site web-deps web-bench

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing: $$missing"; \
	    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing; \
	  else \
	    echo "Missing packages. Run as root:"; \
	    echo "  apt-get update && apt-get install -y $$missing"; \
	    exit 1; \
	  fi; \
	fi

configure: deps
	cmake --preset default

build: configure
	cmake --build --preset default -j $(JOBS)

# Only the pack (the programs and their data), not the tests or benchmarks.
# With ARGS, the vorteq command from build/ gets them: make run ARGS=~/art
run: configure
ifeq ($(strip $(ARGS)),)
	cmake --build --preset default --target pack -j $(JOBS)
	cd build/pack && ./VIEWER.EXE
else
	cmake --build --preset default --target vorteq -j $(JOBS)
	./build/vorteq $(ARGS)
endif

# The Debian packages (CPack) of what `cmake --install` lays out under /usr,
# stripped; `apt install ./build/vorteq*.deb` pulls in their runtime libraries.
deb: build
	cd build && cpack -G DEB

# The fuzz targets (clang, sanitizers) get a short fixed run each, then the
# whole suite runs, and then again built with AddressSanitizer, LeakSanitizer
# and UBSan (build-asan/), the programs the tests start included. The page
# is built first (web-site), so its tests (tests/web) run rather than skip.

test: build web-site
	cmake --preset fuzz > /dev/null
	cmake --build --preset fuzz -j $(JOBS) --target fuzz_all
	ctest --preset fuzz -j $(JOBS)
	ctest --preset default -j $(JOBS)
	$(MAKE) --no-print-directory asan

asan: deps
	cmake --preset asan > /dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

# The page: the libraries built for it from Debian's sources (web/deps.sh),
# the native build's build-time tools and pack folder, the one module, and
# puppeteer-core for the page's tests (tests/web).
web-deps: deps
	@missing=$$(for t in $(WEB_TOOLS); do command -v $${t%%:*} >/dev/null || echo $${t#*:}; done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing; \
	  else \
	    echo "Missing packages. Run as root:"; echo "  apt-get update && apt-get install -y $$missing"; exit 1; \
	  fi; \
	fi
	NODE_PATH=/usr/share/nodejs sh web/deps.sh

web-site: web-deps configure
	cmake --build --preset default --target embed artconv pack -j $(JOBS)
	NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release > build-web/configure.log
	NODE_PATH=/usr/share/nodejs cmake --build build-web -j $(JOBS)
	@[ -d build-web/node_modules/puppeteer-core ] || npm install --prefix build-web --no-audit --no-fund --no-save puppeteer-core@21.11.0
	@echo "The page is in build-web/site"

web: web-site
	@echo "Serving build-web/site on http://localhost:$(WEB_PORT)/ (Ctrl+C stops)"
	node web/serve.js build-web/site $(WEB_PORT)

# The page's figures in headless Chromium beside the native headless host
# (bench/page_bench.js): transfer, time to the title, idle CPU, a view, the
# interpreter's MB/s.
web-bench: web-site
	cmake --build --preset default --target ansi_bench -j $(JOBS)
	NODE_PATH=/usr/share/nodejs cmake --build build-web --target ansi_speed ansi_speed_async -j $(JOBS)
	node bench/page_bench.js

clean:
	rm -rf build build-fuzz build-asan build-web
