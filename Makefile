# The two commands: `make demo` and `make test`. Both install what is missing first
# (scripts/install-deps, for what each needs). Also: install, uninstall, package.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps build tool test test-asan test-tsan test-fuzz demo install uninstall package \
        bench fuzz clean

all: build

deps:
	@scripts/install-deps test

CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

# Everything, tests included.
build: deps
	test -f $(BUILD)/CMakeCache.txt || $(CONFIGURE)
	cmake -S . -B $(BUILD) -DQUORVANE_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)

# The tool alone, with only what building and running it need.
tool:
	@scripts/install-deps run
	test -f $(BUILD)/CMakeCache.txt || $(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target quorvane

# The plain build's tests, then the same under AddressSanitizer with
# UndefinedBehaviorSanitizer, the concurrency tests under ThreadSanitizer, and each
# fuzz target for a short while.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-asan test-tsan test-fuzz

# The install and package tests run in the plain build only. A finding stops the
# program with a failing status; the builds also compile with
# -fno-sanitize-recover, so undefined behaviour cannot be merely printed.
QV_ASAN_OPTIONS = halt_on_error=1:exitcode=23
QV_UBSAN_OPTIONS = halt_on_error=1:print_stacktrace=1
QV_TSAN_OPTIONS = halt_on_error=1:exitcode=66:second_deadlock_stack=1
# Sanitizer builds at -O1 with line tables only: they build about twice as fast.
QV_SANITIZER_BUILD = -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"

test-asan: deps
	cmake -S . -B $(BUILD)-asan $(QV_SANITIZER_BUILD) -DQUORVANE_SANITIZE=address,undefined
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ASAN_OPTIONS=$(QV_ASAN_OPTIONS) UBSAN_OPTIONS=$(QV_UBSAN_OPTIONS) \
	  ctest --output-on-failure -j $(JOBS) -LE install

# Builds only the test programs holding "concurrency" tests (the files each test folder's
# CMakeLists.txt names so).
test-tsan: deps
	cmake -S . -B $(BUILD)-tsan $(QV_SANITIZER_BUILD) -DQUORVANE_SANITIZE=thread
	cmake --build $(BUILD)-tsan -j $(JOBS) --target concurrency_tests
	cd $(BUILD)-tsan && TSAN_OPTIONS=$(QV_TSAN_OPTIONS) ctest --output-on-failure -j $(JOBS) -L concurrency

test-fuzz: deps
	FUZZ_SECONDS=30 FUZZ_BUILD=$(CURDIR)/$(BUILD)-fuzz scripts/fuzz

demo: tool
	scripts/demo $(BUILD)

# bin/quorvane, share/man/man1/quorvane.1 and share/doc/quorvane/README.md under
# PREFIX, staged under DESTDIR when given. The DESTDIR is kept beside the install
# record, so `make uninstall` removes exactly those files.
install: tool
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip
	printf '%s\n' "$(DESTDIR)" > $(BUILD)/install_destdir.txt

uninstall:
	DESTDIR="$$(cat $(BUILD)/install_destdir.txt 2>/dev/null || printf '%s' "$(DESTDIR)")" \
	  cmake -DMANIFEST=$(BUILD)/install_manifest.txt -P cmake/uninstall.cmake
	rm -f $(BUILD)/install_destdir.txt

# The Debian package, $(BUILD)/quorvane_<version>_<arch>.deb (installed under /usr).
package: tool
	@scripts/install-deps package
	cd $(BUILD) && cpack -G DEB

bench:
	@scripts/install-deps bench
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BENCH=ON -DQUORVANE_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	scripts/bench $(BUILD)-bench

fuzz: deps
	scripts/fuzz

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz $(BUILD)-bench $(BUILD)-bench-h2
