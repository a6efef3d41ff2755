# Set-up and everyday commands. Everything the build needs is installed by scripts/bootstrap.
BUILD_DIR ?= build
BENCH_DIR ?= build-bench
ASAN_DIR ?= build-asan
JOBS ?= $(shell nproc)
# -O1 without debug info: about half the compile time of RelWithDebInfo, so the whole
# suite builds in a few minutes on two cores.
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS=-O1

.PHONY: run test test-asan bench build configure bootstrap clean screenshots install format format-check

bootstrap:
	@bash scripts/bootstrap

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

configure: bootstrap $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/bin/kestrove

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The whole suite under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer
# (float-to-integer overflow included), in its own build folder; the first report stops
# the test that made it. ASAN_AREAS="model agents safety" narrows the pass to those
# areas (only their test programs are built), for machines where the whole is too slow.
SANITIZE := -fsanitize=address,undefined -fsanitize=float-cast-overflow -fno-sanitize-recover=all \
	-fno-omit-frame-pointer
ASAN_AREAS ?=
empty :=
space := $(empty) $(empty)
asan_targets = $(if $(strip $(ASAN_AREAS)),--target $(patsubst %,%_tests,$(strip $(ASAN_AREAS))))
asan_tests = $(if $(strip $(ASAN_AREAS)),-R '^($(subst $(space),|,$(strip $(ASAN_AREAS))))$$')
# ASAN_OPT=-O0 halves the compile time of the instrumented files (CI's choice); -O1 runs
# the tests faster.
ASAN_OPT ?= -O1
# GCC's maybe-uninitialized analysis gives false alarms on sanitizer-instrumented code
# (std::optional<QString> copies in Qt's headers), so that one warning is not an error here.
# The window tests' wait bounds (each wait ends at its event) and every test's time limit
# are stretched for the slower instrumented program, and the stored list's kill test kills
# 200 times instead of 2,000.
test-asan: bootstrap
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=None \
		-DCMAKE_CXX_FLAGS="$(ASAN_OPT) $(SANITIZE) -Wno-maybe-uninitialized" \
		-DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE)" -DKESTROVE_TEST_TIMEOUT_SCALE=4
	cmake --build $(ASAN_DIR) -j $(JOBS) $(asan_targets)
	cd $(ASAN_DIR) && QT_QPA_PLATFORM=offscreen \
		ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/tests/support/lsan.supp:print_suppressions=0 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		KESTROVE_TEST_TIME_SCALE=6 KESTROVE_JOURNAL_KILLS=200 \
		ctest --output-on-failure -j $(JOBS) $(asan_tests)

bench: bootstrap
	@bash scripts/bench-tools $(BENCH_DIR)/tools
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVE_BUILD_TESTS=OFF -DKESTROVE_BUILD_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	@for b in $(BENCH_DIR)/bench/*_bench; do echo "== $$b"; QT_QPA_PLATFORM=offscreen \
	  KESTROVE_NGINX=$(CURDIR)/$(BENCH_DIR)/tools/nginx/usr/sbin/nginx $$b || exit 1; done

# The program, its desktop entry (kestrove:// and lumtrace:// links) and its icon;
# PREFIX chooses the destination (default /usr/local).
install: build
	cmake --install $(BUILD_DIR) $(if $(PREFIX),--prefix $(PREFIX))

# Named states of the real window, rendered offscreen into $(BUILD_DIR)/screenshots/, and
# again as a 150 % screen draws them into $(BUILD_DIR)/screenshots/scale-1.5/.
screenshots: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target screenshot_tour
	QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/tests/app/screenshot_tour $(BUILD_DIR)/screenshots
	QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/tests/app/screenshot_tour $(BUILD_DIR)/screenshots/scale-1.5 --scale 1.5

# The C++ sources in the project's one format (.clang-format): `format` rewrites them,
# `format-check` fails on the first file that differs, without writing.
format: bootstrap
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format -i
format-check: bootstrap
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD_DIR) $(BENCH_DIR) $(ASAN_DIR)
