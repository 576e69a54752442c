# make run   - install what is missing, build the program, start it
# make test  - the same with the test packages, then every test through ctest
# make build - build the program without running it
# make web   - build the page, build-web/lsqfit.html

BUILD_DIR ?= build
DEBUG_DIR ?= build-debug
SOFT_DIR ?= build-soft
AARCH64_DIR ?= build-aarch64
CLANG_DIR ?= build-clang
CLANG_SOFT_DIR ?= build-clang-soft
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release

WEB_DIR ?= build-web
# Debian's emcc runs node scripts that need Debian's node modules.
EMSCRIPTEN_ENV = NODE_PATH=/usr/share/nodejs

FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_TARGETS = keys_fuzz text_fuzz utf8_fuzz replies_fuzz

.PHONY: all build run test soft-test aarch64-test clang-test bench storm soft-long oracle-long deps-build deps-test fuzz fuzz-short fuzz-build clean \
        web web-pages web-test deps-web deps-npm

all: build

deps-build:
	@scripts/install-packages.sh build

deps-test:
	@scripts/install-packages.sh build test

deps-web:
	@scripts/install-packages.sh web

# npm comes with some builds of node and is a package of its own in Debian's.
deps-npm:
	@command -v npm >/dev/null 2>&1 || scripts/install-packages.sh npm

# The program alone: no test is configured or built unless `make test` asked
# for them earlier in the same build directory. The configure step speaks only
# when it fails, so that the first screen is what the user sees.
build: deps-build
	@echo "building $(BUILD_DIR)/lsqfit..."
	@mkdir -p $(BUILD_DIR)
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >$(BUILD_DIR)/configure.log 2>&1 || { cat $(BUILD_DIR)/configure.log; exit 1; }
	@cmake --build $(BUILD_DIR) --target lsqfit -j $(JOBS) -- --no-print-directory

run: build
	@$(BUILD_DIR)/lsqfit

# The suite runs in the Release build; in a Debug build with AddressSanitizer
# and UndefinedBehaviorSanitizer, which also checks that both builds print the
# same digits; with the software ExtReal; and cross-built for aarch64.
# The Release build's ctest runs the page's tests too, on the pages built first.
RELEASE_CONFIGURE = cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) -DLSQFIT_TESTS=ON -DLSQFIT_WERROR=ON \
                    -DLSQFIT_PAGE_BUILD=$(abspath $(WEB_DIR))
test: deps-test
	scripts/format-check.sh
	$(MAKE) --no-print-directory web-pages
	$(RELEASE_CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS)
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
	cmake -S . -B $(DEBUG_DIR) -DCMAKE_BUILD_TYPE=Debug -DLSQFIT_SANITIZE=ON -DLSQFIT_TESTS=ON -DLSQFIT_WERROR=ON \
	      -DLSQFIT_RELEASE_BINARY=$(abspath $(BUILD_DIR))/lsqfit
	cmake --build $(DEBUG_DIR) -j $(JOBS)
	ctest --test-dir $(DEBUG_DIR) --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory soft-test aarch64-test clang-test fuzz-short

# The software ExtReal on this machine: the whole suite, and the same run, bit
# for bit, as the x87 build in $(BUILD_DIR). The arithmetic's own comparison
# with the x87 is the same program as in $(BUILD_DIR) and is not run again.
soft-test:
	cmake -S . -B $(SOFT_DIR) $(CMAKE_FLAGS) -DLSQFIT_TESTS=ON -DLSQFIT_WERROR=ON -DLSQFIT_SOFT_EXTREAL=ON \
	      -DLSQFIT_REFERENCE_BUILD=$(abspath $(BUILD_DIR))
	cmake --build $(SOFT_DIR) -j $(JOBS)
	ctest --test-dir $(SOFT_DIR) --output-on-failure -j $(JOBS) -E AgainstX87

# The aarch64 build (cross-compiled, run under qemu-aarch64): its unit tests,
# and the same run as the x86 build in $(BUILD_DIR).
aarch64-test:
	cmake -S . -B $(AARCH64_DIR) $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/aarch64-linux-gnu.cmake) \
	      -DLSQFIT_TESTS=ON -DLSQFIT_WERROR=ON -DLSQFIT_TERMINFO=OFF -DLSQFIT_PNG=OFF -DLSQFIT_REFERENCE_BUILD=$(abspath $(BUILD_DIR))
	cmake --build $(AARCH64_DIR) -j $(JOBS)
	ctest --test-dir $(AARCH64_DIR) --output-on-failure -j $(JOBS)

# The program and every test built by clang++ under -Werror with the x87's
# ExtReal, and with the software one the program and what the software form
# changes (the number and the unit, and their tests): each the same run, byte
# for byte, as the g++ build in $(BUILD_DIR).
CLANG_SOFT_TARGETS = lsqfit transcript plot_reference soft_float80_test number_alone_test unit_test
clang-test:
	@for form in "$(CLANG_DIR) OFF all" "$(CLANG_SOFT_DIR) ON $(CLANG_SOFT_TARGETS)"; do set -- $$form; \
	  dir=$$1 soft=$$2; shift 2; \
	  cmake -S . -B $$dir $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=clang++ -DLSQFIT_TESTS=ON -DLSQFIT_WERROR=ON \
	        -DLSQFIT_SOFT_EXTREAL=$$soft -DLSQFIT_REFERENCE_BUILD=$(abspath $(BUILD_DIR)) >/dev/null && \
	  cmake --build $$dir -j $(JOBS) --target $$@ && \
	  ctest --test-dir $$dir --output-on-failure -R same_run_as_reference || exit 1; done

# The page: one self-contained file, the same layers built with Emscripten
# and the page's own backend. The build fails when it would exceed 400 000
# bytes.
web: deps-web
	@mkdir -p $(WEB_DIR)
	@$(EMSCRIPTEN_ENV) emcmake cmake -S . -B $(WEB_DIR) -DCMAKE_BUILD_TYPE=Release >$(WEB_DIR)/configure.log 2>&1 \
	  || { cat $(WEB_DIR)/configure.log; exit 1; }
	$(EMSCRIPTEN_ENV) cmake --build $(WEB_DIR) -j $(JOBS) --target lsqfit_page_html -- --no-print-directory

# What the page's test needs: the page, a page that stops on purpose, one
# that fills its text screen, and puppeteer-core from the lockfile.
web-pages: deps-test deps-npm web
	$(EMSCRIPTEN_ENV) cmake --build $(WEB_DIR) -j $(JOBS) --target fault_page_html text_screen_page_html \
	  -- --no-print-directory
	cd tests/web && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error

# The page's tests alone (make test runs them in the Release build's ctest):
# in headless Chromium against the native runs of $(BUILD_DIR)'s transcript
# program and program.
web-test: web-pages
	$(RELEASE_CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target transcript lsqfit
	ctest --test-dir $(BUILD_DIR) --output-on-failure -R '_in_chromium$$'

# ln and exp against MPFR on 10^8 random arguments each (a few minutes).
ORACLE_RANDOM ?= 100000000
oracle-long: deps-test
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) -DLSQFIT_TESTS=ON -DLSQFIT_WERROR=ON
	cmake --build $(BUILD_DIR) -j $(JOBS) --target ext_math_test
	LSQFIT_ORACLE_RANDOM=$(ORACLE_RANDOM) LSQFIT_ORACLE_THREADS=8 $(BUILD_DIR)/tests/ext_math_test --gtest_filter='Oracle.RandomArguments'

# Speed and memory figures, each against its bound; run on demand.
bench: deps-test
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) -DLSQFIT_TESTS=ON -DLSQFIT_WERROR=ON -DLSQFIT_BENCH=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cmake -S . -B $(SOFT_DIR) $(CMAKE_FLAGS) -DLSQFIT_TESTS=ON -DLSQFIT_WERROR=ON -DLSQFIT_BENCH=ON -DLSQFIT_SOFT_EXTREAL=ON
	cmake --build $(SOFT_DIR) -j $(JOBS) --target pipeline_bench
	/usr/bin/python3 tests/bench/run_bench.py $(BUILD_DIR)/lsqfit $(BUILD_DIR)/tests/plot_reference \
	  $(BUILD_DIR)/tests/bench/pipeline_bench $(SOFT_DIR)/tests/bench/pipeline_bench
	$(MAKE) --no-print-directory web deps-npm
	cd tests/web && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
	timeout 600 node tests/web/page_bench.js $(WEB_DIR)/lsqfit.html

# The software 80-bit arithmetic against the x87, 10^9 draws per operation
# (some minutes per operation); `make test` runs the same with 10^7. The
# operations are shared out among JOBS processes side by side, outside ctest,
# whose time limit is set for the suite's draw.
SOFT_LONG_PAIRS ?= 1000000000
soft-long: deps-test
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) -DLSQFIT_TESTS=ON -DLSQFIT_WERROR=ON
	cmake --build $(BUILD_DIR) -j $(JOBS) --target soft_float80_test
	@pids=; for i in $$(seq 0 $$(($(JOBS) - 1))); do \
	  SOFT_FLOAT80_PAIRS=$(SOFT_LONG_PAIRS) GTEST_TOTAL_SHARDS=$(JOBS) GTEST_SHARD_INDEX=$$i \
	    timeout 7200 $(BUILD_DIR)/tests/soft_float80_test --gtest_filter='*AgainstX87*' \
	    >$(BUILD_DIR)/soft-long-$$i.log 2>&1 & pids="$$pids $$!"; done; \
	status=0; for p in $$pids; do wait $$p || status=1; done; \
	grep -h -E '^\[ +(OK|FAILED) +\]' $(BUILD_DIR)/soft-long-*.log; \
	if [ $$status -ne 0 ]; then grep -h -B2 -A12 'Failure' $(BUILD_DIR)/soft-long-*.log | head -100; exit 1; fi

# SIGTSTP and SIGCONT 1 ms apart at each wait and during the exit, STORM_RUNS
# runs of each phase, the phases side by side; `make test` runs two of each.
STORM_RUNS ?= 200
storm: deps-test
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) -DLSQFIT_TESTS=ON -DLSQFIT_WERROR=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)
	@pids=; for p in 1 2 3 4 5; do \
	  LSQFIT_STORM_RUNS=$(STORM_RUNS) LSQFIT_STORM_PHASE=$$p /usr/bin/python3 tests/e2e/terminal_test.py \
	    $(BUILD_DIR)/lsqfit $(BUILD_DIR)/tests/fault_probe $(BUILD_DIR)/tests/job_parent \
	    $(BUILD_DIR)/tests/libinject.so Storm >$(BUILD_DIR)/storm-$$p.log 2>&1 & pids="$$pids $$!"; done; \
	status=0; for p in $$pids; do wait $$p || status=1; done; \
	for p in 1 2 3 4 5; do echo "phase $$p: $$(tail -1 $(BUILD_DIR)/storm-$$p.log)"; done; \
	if [ $$status -ne 0 ]; then grep -h -A12 '^FAIL' $(BUILD_DIR)/storm-*.log | head -100; exit 1; fi

# The key decoder, the text output path, UTF-8 and the terminal's answers
# under libFuzzer: a short run of each target as part of `make test`, a long
# one with `make fuzz`.
fuzz-build: deps-test
	cmake -S tests/fuzz -B $(FUZZ_DIR) -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_DIR) -j $(JOBS)

fuzz-short: FUZZ_SECONDS = 20
fuzz-short fuzz: fuzz-build
	@pids=; for t in $(FUZZ_TARGETS); do \
	  seeds=tests/fuzz/seeds/$${t%_fuzz}; mkdir -p $(FUZZ_DIR)/corpus-$$t; \
	  $(FUZZ_DIR)/$$t -max_total_time=$(FUZZ_SECONDS) -timeout=5 -max_len=1024 \
	    -artifact_prefix=$(FUZZ_DIR)/$$t- $(FUZZ_DIR)/corpus-$$t $$seeds \
	    >$(FUZZ_DIR)/$$t.log 2>&1 & pids="$$pids $$!"; done; \
	status=0; for p in $$pids; do wait $$p || status=1; done; \
	for t in $(FUZZ_TARGETS); do echo "$$t: $$(grep -E '^Done [0-9]+ runs' $(FUZZ_DIR)/$$t.log || echo FAILED)"; done; \
	if [ $$status -ne 0 ]; then for t in $(FUZZ_TARGETS); do tail -30 $(FUZZ_DIR)/$$t.log; done; exit 1; fi

clean:
	rm -rf $(BUILD_DIR) $(DEBUG_DIR) $(SOFT_DIR) $(AARCH64_DIR) $(CLANG_DIR) $(CLANG_SOFT_DIR) $(FUZZ_DIR) $(WEB_DIR)
