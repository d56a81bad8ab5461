# Kelvarine: `make run` starts the application, `make test` runs every test.
# Both install what they need first.

BUILD_TEST := build
BUILD_RUN := build-run
BUILD_BENCH := build-bench
BUILD_NOPCH := build-nopch
CMAKE_GEN := -G Ninja
JOBS ?= $(shell nproc)
HAVE_UI := $(wildcard ui/package.json)

.PHONY: deps run test test-cpp test-ui test-includes ui-deps ui-build format format-check bench bench-window window-bench-run fuzz

deps:
	./scripts/install-deps.sh

# ---- front end ----

ui/node_modules/.installed: ui/package-lock.json
	cd ui && npm ci --no-audit --no-fund
	touch $@

ifneq ($(HAVE_UI),)
ui-deps: ui/node_modules/.installed
ui-build: ui-deps
	cd ui && npm run build
else
ui-deps:
ui-build:
endif

# ---- application ----

$(BUILD_RUN)/build.ninja:
	cmake -S . -B $(BUILD_RUN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARINE_TESTS=OFF

run: deps ui-build $(BUILD_RUN)/build.ninja
	cmake --build $(BUILD_RUN) -j $(JOBS) --target kelvarine
	./$(BUILD_RUN)/kelvarine

# ---- tests ----

$(BUILD_TEST)/build.ninja:
	cmake -S . -B $(BUILD_TEST) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DKELVARINE_SANITIZE=ON

test-cpp: ui-build $(BUILD_TEST)/build.ninja
	cmake --build $(BUILD_TEST) -j $(JOBS)
	ctest --test-dir $(BUILD_TEST) --output-on-failure -j $(JOBS)

# Every file includes what it uses: the core, devserver, platform and test
# sources compiled without the precompiled header, which would hide a missing
# include. Object files only, unoptimised, no sanitizers; through ccache when
# the machine has it, and the build directory stays, so a second run compiles
# only what changed. ccache takes paths inside the checkout as relative ones,
# so that another clone on the same machine reuses what one compiled.
# Part of `make test`: cold, about a quarter of an hour on two cores.
CCACHE := $(shell command -v ccache 2>/dev/null)
NOPCH_LAUNCHER := $(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE) -DCMAKE_C_COMPILER_LAUNCHER=$(CCACHE))

$(BUILD_NOPCH)/build.ninja:
	cmake -S . -B $(BUILD_NOPCH) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
	  -DCMAKE_C_FLAGS_DEBUG=-O0 -DKELVARINE_PCH=OFF $(NOPCH_LAUNCHER)

test-includes: ui-build $(BUILD_NOPCH)/build.ninja
	CCACHE_BASEDIR=$(CURDIR) ninja -C $(BUILD_NOPCH) -j $(JOBS) $$(ninja -C $(BUILD_NOPCH) -t targets all | \
	  sed -n 's/^\(.*\.o\): CXX_COMPILER.*/\1/p' | grep -v /generated/)

ifneq ($(HAVE_UI),)
test-ui: test-cpp
	./$(BUILD_TEST)/kelvarine-devserver table > $(BUILD_TEST)/command_table.json
	./$(BUILD_TEST)/kelvarine-devserver errors > $(BUILD_TEST)/error_texts.json
	cd ui && npm run typecheck && npm run lint
	cd ui && KELVARINE_COMMAND_TABLE=$(abspath $(BUILD_TEST))/command_table.json \
	  KELVARINE_ERROR_TEXTS=$(abspath $(BUILD_TEST))/error_texts.json npm test
	cd ui && KELVARINE_DEVSERVER=$(abspath $(BUILD_TEST))/kelvarine-devserver \
	  KELVARINE_ARTIFACTS=$(abspath $(BUILD_TEST))/test-artifacts npm run e2e
else
test-ui: test-cpp
endif

test: deps format-check test-includes test-ui

CPP_FILES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null)

format:
	clang-format -i $(CPP_FILES)

format-check:
	clang-format --dry-run --Werror $(CPP_FILES)

$(BUILD_BENCH)/build.ninja:
	cmake -S . -B $(BUILD_BENCH) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DKELVARINE_TESTS=OFF -DKELVARINE_BENCH=ON

bench: deps ui-build $(BUILD_BENCH)/build.ninja
	cmake --build $(BUILD_BENCH) -j $(JOBS)
	@for b in $(BUILD_BENCH)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true
	./bench/footprint.sh $(BUILD_BENCH)/kelvarine
	$(MAKE) --no-print-directory window-bench-run

# Where the user waits, in the real window and in Chromium, each figure beside
# a bare control of the same browser; and the window's memory over a day of
# project switches (ui/bench/window.bench.ts). The one-year history it opens is
# generated once into $(BUILD_BENCH)/benchdata.
bench-window: deps ui-build $(BUILD_BENCH)/build.ninja
	cmake --build $(BUILD_BENCH) -j $(JOBS) --target kelvarine kelvarine-devserver kelvarine-benchdb
	$(MAKE) --no-print-directory window-bench-run

window-bench-run:
	cd ui && KELVARINE_DEVSERVER=$(abspath $(BUILD_BENCH))/kelvarine-devserver KELVARINE_APP=$(abspath $(BUILD_BENCH))/kelvarine \
	  KELVARINE_BENCHDB=$(abspath $(BUILD_BENCH))/tools/benchdb/kelvarine-benchdb \
	  KELVARINE_BENCH_DATA=$(abspath $(BUILD_BENCH))/benchdata KELVARINE_ARTIFACTS=$(abspath $(BUILD_BENCH))/bench-artifacts \
	  npx vitest run --config vitest.bench.config.ts bench/window.bench.ts

# Coverage-guided fuzzing by hand, with clang's libFuzzer: the command
# dispatch, then the workbook reader and the document reader, each for
# FUZZ_SECONDS (default 300). The readers' corpora start from seeds built from
# the tests' shapes and grow in build-fuzz/corpus-*; findings land in build-fuzz/.
BUILD_FUZZ := build-fuzz
FUZZ_SECONDS ?= 300
FUZZ_CLANG ?= 16
fuzz:
	./scripts/install-deps.sh clang-$(FUZZ_CLANG) libclang-rt-$(FUZZ_CLANG)-dev
	cmake -S . -B $(BUILD_FUZZ) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-$(FUZZ_CLANG) \
		-DCMAKE_CXX_COMPILER=clang++-$(FUZZ_CLANG) -DKELVARINE_TESTS=OFF -DKELVARINE_FUZZ=ON
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target kelvarine-command-fuzzer kelvarine-workbook-fuzzer \
		kelvarine-document-fuzzer
	./$(BUILD_FUZZ)/kelvarine-command-fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=90 -artifact_prefix=$(CURDIR)/$(BUILD_FUZZ)/
	for reader in workbook document; do \
		mkdir -p $(BUILD_FUZZ)/corpus-$$reader && \
		./$(BUILD_FUZZ)/kelvarine-$$reader-fuzzer $(BUILD_FUZZ)/corpus-$$reader -max_total_time=$(FUZZ_SECONDS) \
			-timeout=60 -rss_limit_mb=4096 -artifact_prefix=$(CURDIR)/$(BUILD_FUZZ)/$$reader- || exit 1; \
	done
