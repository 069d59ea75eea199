# Thin wrapper over CMake. The package check and CMake's configure step each run once behind a
# stamp in the build directory; after that every target only builds (ninja re-runs CMake by itself
# when a CMake file changes).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
WERROR := $(if $(CI),ON,OFF)
CONFIGURE := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELMOR_WERROR=$(WERROR) $(CMAKE_FLAGS)

DEPS_STAMP := $(BUILD)/.deps-installed
CONFIGURE_STAMP := $(BUILD)/.configured
FLAGS_FILE := $(BUILD)/.configure-flags

.PHONY: all build configure deps run test check-sanitizers fuzz bench bundle format clean FORCE

all: build

# The configure flags are kept in a file that changes only when they do, so another CMAKE_FLAGS
# or CI setting configures again and the same ones do not.
$(FLAGS_FILE): FORCE
	@mkdir -p $(BUILD)
	@echo '$(CONFIGURE)' | cmp -s - $@ || echo '$(CONFIGURE)' > $@

$(DEPS_STAMP): scripts/install-deps.sh package-lock.json
	@scripts/install-deps.sh
	@mkdir -p $(BUILD) && touch $@

$(CONFIGURE_STAMP): $(DEPS_STAMP) $(FLAGS_FILE)
	@cmake -S . -B $(BUILD) $(CONFIGURE) >/dev/null
	@touch $@

deps: $(DEPS_STAMP)

configure: $(CONFIGURE_STAMP)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run.sh $(BUILD)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The unit suites under AddressSanitizer + UndefinedBehaviorSanitizer (build-asan), and the
# framework, platform_linux, logging and support suites under ThreadSanitizer (build-tsan).
check-sanitizers: deps
	@scripts/check-sanitizers.sh $(JOBS) "$(CMAKE_FLAGS)"

# Every fuzz target under tests/fuzz for FUZZ_SECONDS each, built with clang's libFuzzer in
# build-fuzz (scripts/fuzz.sh); FUZZ_PARALLEL targets at a time.
FUZZ_SECONDS ?= 60
fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz.sh

# The release archive under $(BUILD)/dist; scripts/sign-release.sh signs it and writes updater.json.
bundle: build
	@cmake --build $(BUILD) --target bundle

bench: build
	@scripts/bench.sh $(BUILD)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf $(BUILD) build-asan build-tsan build-fuzz
