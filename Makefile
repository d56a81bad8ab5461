# Kelvarine: `make run` starts the application, `make test` runs every test.
# Both install what they need first.

BUILD_TEST := build
BUILD_RUN := build-run
BUILD_BENCH := build-bench
CMAKE_GEN := -G Ninja
JOBS ?= $(shell nproc)

.PHONY: deps run test test-cpp format format-check bench configure-test configure-run

deps:
	./scripts/install-deps.sh

$(BUILD_RUN)/build.ninja:
	cmake -S . -B $(BUILD_RUN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARINE_TESTS=OFF

run: deps $(BUILD_RUN)/build.ninja
	cmake --build $(BUILD_RUN) -j $(JOBS) --target kelvarine
	./$(BUILD_RUN)/kelvarine

$(BUILD_TEST)/build.ninja:
	cmake -S . -B $(BUILD_TEST) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DKELVARINE_SANITIZE=ON

test-cpp: $(BUILD_TEST)/build.ninja
	cmake --build $(BUILD_TEST) -j $(JOBS)
	ctest --test-dir $(BUILD_TEST) --output-on-failure -j $(JOBS)

test: deps format-check test-cpp

CPP_FILES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null)

format:
	clang-format -i $(CPP_FILES)

format-check:
	clang-format --dry-run --Werror $(CPP_FILES)

bench: deps
	cmake -S . -B $(BUILD_BENCH) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DKELVARINE_TESTS=OFF -DKELVARINE_BENCH=ON
	cmake --build $(BUILD_BENCH) -j $(JOBS)
	@for b in $(BUILD_BENCH)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true
