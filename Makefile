# The two commands of the README: `make run` and `make test`. Both install
# what is missing first, so they work on a fresh Debian machine.
BUILD     ?= build
BUILD_REL ?= build-rel
BUILD_RUN ?= build-run
JOBS      ?= $(shell nproc)
CMAKE_GEN := -G Ninja

.PHONY: all deps configure build test run bench tsan fuzz monkey clean

all: build

deps:
	@scripts/install-deps

# WERROR=1 (as CI sets it) makes every compiler warning an error.
WERROR ?= 0
ifeq ($(WERROR),1)
CMAKE_WERROR := -DVORLA_WERROR=ON
endif

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLA_SANITIZE=ON $(CMAKE_WERROR)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The system's tools first (as the test programs put them themselves): the
# checks and the monkey are python3 scripts that need Debian's modules, and a
# version manager's shim earlier in PATH takes seconds to start each one.
TEST_PATH := /usr/sbin:/usr/bin:/sbin:/bin:$(PATH)
# The suites spend about half their time waiting on peers, timers and the
# program's start (measured on two cores at one suite per core: each core half
# busy): two suites more than cores keep them busy.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 2 )))
test: build
	cd $(BUILD) && PATH="$(TEST_PATH)" ctest --output-on-failure -j $(TEST_JOBS) --timeout 600

# Random users for the sanitizer build (scripts/monkey) for MONKEY_MINUTES,
# MONKEY_JOBS runs at once; each failing script is printed, shrunk.
MONKEY_MINUTES ?= 10
MONKEY_JOBS ?= 2
monkey: configure
	cmake --build $(BUILD) -j $(JOBS) --target vorla script_pages
	scripts/monkey --binary $(BUILD)/app/vorla --pages $(BUILD)/tests/script_pages --minutes $(MONKEY_MINUTES) --jobs $(MONKEY_JOBS) --out $(BUILD)/monkey

# Only the program, optimised and without sanitizers, in a folder of its own.
run: deps
	cmake -S . -B $(BUILD_RUN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVORLA_TESTS=OFF
	cmake --build $(BUILD_RUN) -j $(JOBS) --target vorla
	scripts/run-browser $(BUILD_RUN)/app/vorla $(ARGS)

bench: deps
	cmake -S . -B $(BUILD_REL) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVORLA_TESTS=OFF -DVORLA_BENCH=ON
	cmake --build $(BUILD_REL) -j $(JOBS)
	scripts/run-benchmarks $(BUILD_REL)

# Every suite again under ThreadSanitizer (not part of `make test`): all of
# them, so a suite that starts threads is never left out. TSAN_SUITES picks
# labels instead, e.g. make tsan TSAN_SUITES='render|net'.
TSAN_SUITES ?=
tsan: deps
	cmake -S . -B build-tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLA_TSAN=ON
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && ctest --output-on-failure -j $(JOBS) --timeout 600 $(if $(TSAN_SUITES),-L '$(TSAN_SUITES)',)

# libFuzzer targets, built with clang; run one with e.g. build-fuzz/fuzz/fuzz_gzip -max_total_time=300.
# Every target starts from its seeds (made by fuzz/seeds/make-seeds.sh and
# make-format-seeds.py): give the fuzzer a copy of fuzz/seeds/<target> (e.g.
# fuzz/seeds/png_decoder) as its corpus folder. scripts/run-fuzz runs every
# target that way (10 minutes each by default) and sums up runs and coverage.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLA_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD_REL) $(BUILD_RUN) build-tsan build-fuzz
