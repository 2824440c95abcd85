# Front door: every target does its own set-up on a fresh Debian 12 machine.
#   make test   install what is missing, build every preset, run every test
#   make demo   build the module and the host, and show the module at work

# Native x86-64 at -O2 and -O0, i386 at both, and the Windows DLL under Wine.
TEST_PRESETS ?= x86_64 x86_64-O0 i386 i386-O0 win32
JOBS ?= $(shell nproc)

.PHONY: deps deps-cross test build demo clean

deps:
	tools/install-deps.sh

deps-cross:
	tools/install-deps.sh --cross

build: deps-cross
	@for p in $(TEST_PRESETS); do \
	  echo "== build: $$p"; \
	  cmake --preset $$p >/dev/null && cmake --build --preset $$p -j $(JOBS) >/dev/null || exit 1; \
	done

# One wineserver serves every Windows test; it is stopped however the run ends.
test: build
	@tools/wine-session.sh start; status=0; \
	for p in $(TEST_PRESETS); do \
	  echo "== tests: $$p"; \
	  ctest --preset $$p -j $(JOBS) || { status=1; break; }; \
	done; \
	tools/wine-session.sh stop; exit $$status

TOVANHOST = build/x86_64/hostkit/tovanhost

# The module at work through tovanhost, a host of our own: what the module
# says about itself, a few calls (two refused, one with a marked
# argument), and a small table.  The commands are echoed as they run.
demo: deps
	@cmake --preset x86_64 >/dev/null && cmake --build --preset x86_64 -j $(JOBS) >/dev/null
	@echo "== the module, as the host sees it"
	$(TOVANHOST) info
	@echo
	@echo "== calls: each value reads back to the same double; refusals name the marked argument"
	$(TOVANHOST) eval 'LOGBETA(2, 3)' 'BETA(0.5, 0.5)' 'LOGBETA(1e10, 0.5)' 'BETA(inf, 2)' \
	  'LOGBETA(-1, 2)' 'BETA(1e-310, 2)'
	@echo
	@echo "== a table: examples/pairs.csv with each function's value and status appended"
	$(TOVANHOST) table examples/pairs.csv
	@echo
	@echo "== bad lines: reported with their numbers, marked in the output, and the rest goes on"
	$(TOVANHOST) table examples/bad-lines.csv || echo "(exit status $$?: the file has bad lines)"

clean:
	rm -rf build
