# Two commands do everything on a fresh Debian 12 machine (as root):
#   make run    install what is missing, build, start velto-tui
#   make test   install what is missing, build, run every test (the Windows
#               build's under wine among them)
# and one more looks for new faults:
#   make fuzz   fuzz every reader of outside input, FUZZ_SECONDS each
# and one checks the code's form:
#   make check  clang-format and clang-tidy over the tree; fails on a finding
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
# The Windows build, cross-compiled with mingw-w64; its tests run under wine in
# a prefix of its own and are registered in the Linux build's test list.
WIN_BUILD_DIR ?= build-win
WIN_PREFIX = $(abspath $(WIN_BUILD_DIR))/wineprefix
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 180

.PHONY: setup configure build run test bench fuzz check clean

setup:
	@tools/setup-debian.sh

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
		-DVELTO_WINDOWS_BUILD_DIR=$(abspath $(WIN_BUILD_DIR))
	@cmake -S . -B $(WIN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
		-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVELTO_BUILD_DESKTOP=ON

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@cmake --build $(WIN_BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/bin/velto-tui

# The wine server of the Windows tests' prefix is stopped however they end.
test: build
	@status=0; ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) || status=$$?; \
		WINEPREFIX=$(WIN_PREFIX) wineserver -k 2>/dev/null || true; exit $$status

bench: build
	@$(BUILD_DIR)/bin/velto-bench

fuzz: configure
	@VELTO_FUZZ_SECONDS=$(FUZZ_SECONDS) cmake --build $(BUILD_DIR) --target fuzz

check: build
	@tools/check-format.sh
	@tools/check-tidy.sh $(BUILD_DIR) $(JOBS)

clean:
	rm -rf $(BUILD_DIR) $(WIN_BUILD_DIR)
