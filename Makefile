# Set-up and the two everyday jobs:
#   make run    install what is missing, build, and run the viewer on the demo pack
#               (ARGS=... hands a folder, archive or file to the vorteq command)
#   make deb    build the Debian package build/vorteq_VERSION_amd64.deb
#   make test   install what is missing, build, and run every test through CTest
#               (then again under the sanitizers; `make asan` for that run alone)

PACKAGES := build-essential cmake pkg-config libsdl2-dev libxmp-dev \
            libpng-dev googletest libgtest-dev libbenchmark-dev clang-14 libclang-rt-14-dev clang-format \
            libx11-dev xvfb xdotool x11-utils xauth tmux unzip zip xterm libsixel-bin kitty ansilove \
            dpkg-dev libavcodec-dev libavformat-dev libswscale-dev libswresample-dev ffmpeg
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build run deb test asan fuzz clean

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

# The Debian package (CPack) of what `cmake --install` lays out under /usr;
# `apt install ./build/vorteq_*.deb` pulls in its runtime libraries.
deb: build
	cd build && cpack -G DEB

# The fuzz targets (clang, sanitizers) get a short fixed run each, then the
# whole suite runs, and then again built with AddressSanitizer, LeakSanitizer
# and UBSan (build-asan/), the programs the tests start included.

test: build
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

clean:
	rm -rf build build-fuzz build-asan
