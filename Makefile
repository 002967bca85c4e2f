# The two commands of the README, and the builds they stand on.
# Every target first installs the Debian packages that are missing.

MAKEFLAGS += --no-print-directory
JOBS      ?= $(shell nproc)
BUILD     := build
ASAN      := build-asan
FUZZ      := build-fuzz
FUZZ_SECS ?= 600
DEMO      := $(BUILD)/demo
# make test builds with warnings as errors; the other targets only show them.
WERROR    ?= OFF

PREFIX    ?= /usr/local

.PHONY: all setup programs build asan test demo install uninstall deb fuzz bench clean

all: build

setup:
	@./scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWERROR=$(WERROR) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

asan: setup
	@cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DWERROR=$(WERROR) >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)

# The sanitizer build runs every test, so the real programs that the
# scenario tests start run under the sanitizers too. The fault sweeps are
# labelled "sweep": `ctest -LE sweep` in a build leaves them out.
test: WERROR = ON
test: build asan
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@cd $(ASAN) && ctest --output-on-failure -j $(JOBS)

programs: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWERROR=$(WERROR) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target start mkkit kitdump man_pages

demo: programs
	@./scripts/demo.sh $(BUILD) $(DEMO)

# The programs as zelvo-start, zelvo-mkkit and zelvo-kitdump, stripped,
# with their man pages and bash completion, under PREFIX (and DESTDIR, for
# a staged install); uninstall removes what the last install put there.
install: programs
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

uninstall:
	@DESTDIR="$(DESTDIR)" cmake --build $(BUILD) --target uninstall

# The Debian package of the same, as dpkg-buildpackage builds it, in
# $(BUILD); MAINTAINER="Name <address>" sets its Maintainer field.
deb: setup
	@JOBS=$(JOBS) MAINTAINER="$(MAINTAINER)" ./scripts/deb.sh $(BUILD)

fuzz: setup
	@CXX=clang++ cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ=ON >/dev/null
	@cmake --build $(FUZZ) -j $(JOBS) --target fuzzers
	@./scripts/fuzz.sh $(FUZZ) $(FUZZ_SECS)

bench: build
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@./scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ)
