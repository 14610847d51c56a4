# The two commands of the README: `make run` and `make test`. Both install what
# is missing first (scripts/bootstrap), so they work on a fresh Debian 12.
ARGS ?=
BUILD := build
FRONTEND_OUT := $(abspath $(BUILD)/frontend)
PRINT_OUT := $(abspath $(BUILD)/print)
FRONTEND_SOURCES := $(shell find frontend -path frontend/node_modules -prune -o -type f -print 2>/dev/null)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Compiler cache for developers who have one (several checkouts share it); CI
# has none and builds as before.
LAUNCHER := $(if $(shell command -v ccache 2>/dev/null),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

.PHONY: all deps build run install package test test-native test-page test-e2e test-package clean

all: build

deps:
	@scripts/bootstrap

# The page, built once and embedded by both native builds.
$(FRONTEND_OUT)/.stamp: $(FRONTEND_SOURCES)
	@scripts/bootstrap
	cd frontend && npm run --silent build -- --outDir $(FRONTEND_OUT) --emptyOutDir
	@touch $@

# znxdoc's print page: the same renderer, one self-contained HTML file.
$(PRINT_OUT)/index.html: $(FRONTEND_SOURCES)
	@scripts/bootstrap
	cd frontend && npm run --silent build:print -- --outDir $(PRINT_OUT) --emptyOutDir

$(BUILD)/release/build.ninja:
	cmake -S . -B $(BUILD)/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LAUNCHER) \
	  -DTARNWICK_FRONTEND_DIST=$(FRONTEND_OUT) -DZNXDOC_PRINT_PAGE=$(PRINT_OUT)/index.html

$(BUILD)/asan/build.ninja:
	cmake -S . -B $(BUILD)/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON $(LAUNCHER) \
	  -DTARNWICK_BENCHMARKS=OFF "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g1" \
	  -DTARNWICK_FRONTEND_DIST=$(FRONTEND_OUT) -DZNXDOC_PRINT_PAGE=$(PRINT_OUT)/index.html

build: deps $(FRONTEND_OUT)/.stamp $(PRINT_OUT)/index.html $(BUILD)/release/build.ninja
	cmake --build $(BUILD)/release -j $(JOBS)

run: build
	$(BUILD)/release/tarnwick $(ARGS)

# `make install PREFIX=/opt/tarnwick` (default /usr/local; DESTDIR works too).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD)/release --prefix "$(PREFIX)" --strip

# A Debian package in build/release/package.
package: build
	cd $(BUILD)/release && cpack -G DEB

# The package and the installed files checked the way the desktop reads them.
test-package: package
	tests/package/check $(BUILD)/release

test-native: deps $(FRONTEND_OUT)/.stamp $(PRINT_OUT)/index.html $(BUILD)/release/build.ninja $(BUILD)/asan/build.ninja
	cmake --build $(BUILD)/release -j $(JOBS)
	cmake --build $(BUILD)/asan -j $(JOBS)
	cd $(BUILD)/release && ctest --output-on-failure -j $(JOBS)
	cd $(BUILD)/asan && ctest --output-on-failure -j $(JOBS)

# The page's checks compare its adapters with the built program's table.
test-page: build
	cd frontend && npm test --silent

# Real browser flows against `tarnwick serve`.
test-e2e: build
	cd tests/e2e && node --test

test: test-page test-e2e test-native test-package

clean:
	rm -rf $(BUILD)
