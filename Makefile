# countylog: make (build), make run, make test, make bench, make bench-commands, make fuzz, make deb
PACKAGES := nodejs cmake ninja-build pkg-config g++ libgtest-dev libbenchmark-dev libvterm-dev libncurses-dev ncurses-base clang libclang-rt-14-dev nlohmann-json3-dev librsvg2-bin libpng-dev libxml2-utils chromium poppler-utils dpkg-dev fakeroot lintian man-db bash-completion zsh jq
BUILD    := build
ASAN     := build-asan
JOBS     ?= $(shell nproc)
PREFIX   ?= /usr/local
# npm packages the tests read the program's files with, installed into build-node/ by deps.
NODE_DIR := build-node
NODE_TEST_PACKAGES := adif-parser-ts@0.7.7

.PHONY: all build run test bench bench-commands fuzz deps clean install deb

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:$$missing"; \
	    DEBIAN_FRONTEND=noninteractive apt-get update -qq && \
	    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null; \
	  else \
	    echo "missing packages; run: sudo apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi
	@if [ ! -f $(NODE_DIR)/node_modules/adif-parser-ts/package.json ]; then \
	  if command -v npm >/dev/null 2>&1 && \
	     npm install --silent --no-audit --no-fund --prefix $(NODE_DIR) $(NODE_TEST_PACKAGES) >/dev/null 2>&1; then \
	    echo "installed for the tests: $(NODE_TEST_PACKAGES) in $(NODE_DIR)/"; \
	  else \
	    echo "could not install $(NODE_TEST_PACKAGES) with npm: the tests that read with it are skipped"; \
	  fi; \
	fi

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@./$(BUILD)/countylog

test: deps build
	@cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCOUNTYLOG_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCOUNTYLOG_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@FUZZ_SECONDS=$${FUZZ_SECONDS:-10} ./fuzz/run-all build-fuzz
	@cd $(ASAN) && ctest --output-on-failure -j $(JOBS) --timeout 600
	@# Runs that limit descriptors or address space, which the sanitizers' runtime cannot host.
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600 -R '^Unsanitized'

bench: deps
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build-bench -j $(JOBS) --target countylog_bench
	@./build-bench/countylog_bench

# The companion commands beside `countylog --version`, as the table README shows.
bench-commands: deps
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build-bench -j $(JOBS) --target countylog_bench
	@scripts/commands-bench.sh build-bench/countylog_bench

fuzz: deps
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCOUNTYLOG_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@FUZZ_SECONDS=$${FUZZ_SECONDS:-60} ./fuzz/run-all build-fuzz

# The program, its man page and the award's county list under PREFIX (staged under DESTDIR).
install: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target countylog
	@DESTDIR=$(DESTDIR) cmake --install $(BUILD)

# countylog_VERSION_amd64.deb here: the install rules under /usr, built with Debian's hardening
# flags, packed by CPack with the dependencies dpkg-shlibdeps finds. g++ 12 with those flags
# warns of overlapping copies inside std::string's own operator+ (GCC bug 105329): shown, not fatal.
deb: deps
	@export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	  cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DCOUNTYLOG_DEB=ON \
	    -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS) -Wno-error=restrict" \
	    -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" >/dev/null
	@cmake --build build-deb -j $(JOBS)
	@cd build-deb && cpack -G DEB >/dev/null
	@ls countylog_*_amd64.deb

clean:
	rm -rf $(BUILD) $(ASAN) build-bench build-fuzz build-deb countylog_*.deb $(NODE_DIR)
