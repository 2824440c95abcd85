# Front door: every target does its own set-up on a fresh Debian 12 machine.
#   make test   install what is missing, build every preset, run every test
#   make demo   build the module and the host, and show the module at work

TEST_PRESETS ?= x86_64 x86_64-O0
JOBS ?= $(shell nproc)

.PHONY: deps test build clean

deps:
	tools/install-deps.sh

build: deps
	@for p in $(TEST_PRESETS); do \
	  cmake --preset $$p >/dev/null && cmake --build --preset $$p -j $(JOBS) || exit 1; \
	done

test: build
	@for p in $(TEST_PRESETS); do \
	  echo "== tests: $$p"; \
	  ctest --preset $$p -j $(JOBS) || exit 1; \
	done

clean:
	rm -rf build
