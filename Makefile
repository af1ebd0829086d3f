# Two commands do everything on a fresh Debian 12 machine (as root):
#   make run    install what is missing, build, start velto-tui
#   make test   install what is missing, build, run every test
# and one more looks for new faults:
#   make fuzz   fuzz every reader of outside input, FUZZ_SECONDS each
# and one checks the code's form:
#   make check  clang-format and clang-tidy over the tree; fails on a finding
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 180

.PHONY: setup configure build run test bench fuzz check clean

setup:
	@tools/setup-debian.sh

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/bin/velto-tui

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench: build
	@$(BUILD_DIR)/bin/velto-bench

fuzz: configure
	@VELTO_FUZZ_SECONDS=$(FUZZ_SECONDS) cmake --build $(BUILD_DIR) --target fuzz

check: build
	@tools/check-format.sh
	@tools/check-tidy.sh $(BUILD_DIR) $(JOBS)

clean:
	rm -rf $(BUILD_DIR)
