# make run   - install what is missing, build, start the program
# make test  - the same with the test packages, then every test through ctest
# make build - build without running

BUILD_DIR ?= build
DEBUG_DIR ?= build-debug
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release

.PHONY: all build run test deps-build deps-test clean

all: build

deps-build:
	@scripts/install-packages.sh build

deps-test:
	@scripts/install-packages.sh build test

build: deps-build
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/lsqfit

# The suite runs twice: in the Release build, and in a Debug build with
# AddressSanitizer and UndefinedBehaviorSanitizer, which also checks that both
# builds print the same digits.
test: deps-test
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
	cmake -S . -B $(DEBUG_DIR) -DCMAKE_BUILD_TYPE=Debug -DLSQFIT_SANITIZE=ON \
	      -DLSQFIT_RELEASE_BINARY=$(abspath $(BUILD_DIR))/lsqfit
	cmake --build $(DEBUG_DIR) -j $(JOBS)
	ctest --test-dir $(DEBUG_DIR) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR) $(DEBUG_DIR)
