# Two commands do everything on a fresh Debian 12 machine (as root):
#   make run    install what velto-tui needs, build it alone, start it
#   make test   install everything, build everything, run every test (the
#               Windows build's under wine among them)
# and one more looks for new faults:
#   make fuzz   fuzz every reader of outside input, FUZZ_SECONDS each
# and one checks the code's form:
#   make check  clang-format and clang-tidy over the tree, eslint over the
#               desktop page's scripts; fails on a finding
# and one makes the installers:
#   make package  the Debian packages (build-pkg/packages/) and the Windows
#               setup program (build-win/packages/)
# The builds are the presets of CMakePresets.json: tui (build-tui/), dev
# (build/), package (build-pkg/, the programs as shipped) and windows
# (build-win/, cross-compiled with mingw-w64; its tests run under wine in a
# prefix of its own and are registered in the dev build's test list).
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 180
WIN_PREFIX = $(CURDIR)/build-win/wineprefix

.PHONY: setup configure build run test bench fuzz check package clean

setup:
	@tools/setup-debian.sh

configure: setup
	@cmake --preset dev
	@cmake --preset windows

build: configure
	@cmake --build --preset dev -j $(JOBS)
	@cmake --build --preset windows -j $(JOBS)

run:
	@tools/setup-debian.sh tui
	@cmake --preset tui >/dev/null
	@cmake --build --preset tui -j $(JOBS)
	@build-tui/bin/velto-tui

# The Windows setup is built with the Windows build; the Debian packages come
# from a release build of their own.
package: setup
	@cmake --preset package
	@cmake --build --preset package -j $(JOBS)
	@cpack --preset package
	@cmake --preset windows
	@cmake --build --preset windows -j $(JOBS) --target velto-setup

# The wine server of the Windows tests' prefix is stopped however they end.
# The tests install and remove the packages (tests/packaging).
test: build package
	@status=0; ctest --preset dev -j $(JOBS) || status=$$?; \
		WINEPREFIX=$(WIN_PREFIX) wineserver -k 2>/dev/null || true; exit $$status

bench: build
	@build/bin/velto-bench

fuzz: configure
	@VELTO_FUZZ_SECONDS=$(FUZZ_SECONDS) cmake --build build --target fuzz

check: build
	@tools/check-format.sh
	@tools/check-page.sh
	@tools/check-tidy.sh build $(JOBS)

clean:
	rm -rf build build-tui build-pkg build-win
