# Front door: every target does its own set-up on a fresh Debian 12 machine.
#   make test   install what is missing, build every preset, run every test
#   make demo   build the module and the host, and show the module at work
#   make accuracy   the module and its peers against MPFR, and the targets compared: docs/accuracy.md
#   make bench      the module and its peers timed side by side: docs/performance.md
#   make bench-memory  tovanhost table's peak memory on wide rows, for -j 1 to 1024
#   make check-sanitizers   the tests under ASan+UBSan and TSan, tovanhost under valgrind
#   make fuzz               each fuzz target for FUZZ_SECONDS (60 s), clang's libFuzzer
#   make expected-results   rewrite the tables of expected results from the modules (x86-64, 32-bit)
#   make check-reproducible the module files of two clean builds compared byte for byte
#   make dist               make test, then a release archive per target in dist/, each checked

# Native x86-64 at -O2 and -O0, i386 at both, and the Windows DLL under Wine.
TEST_PRESETS ?= x86_64 x86_64-O0 i386 i386-O0 win32
JOBS ?= $(shell nproc)

.PHONY: deps deps-demo deps-cross deps-checks test build demo accuracy bench bench-memory check-sanitizers fuzz \
  expected-results check-reproducible dist deps-dist clean

deps-demo:
	tools/install-deps.sh --demo

deps:
	tools/install-deps.sh

deps-cross:
	tools/install-deps.sh --cross

deps-checks:
	tools/install-deps.sh --checks

deps-dist:
	tools/install-deps.sh --cross --dist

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

# The demo's own build: the module and tovanhost alone, without the tests
# and the comparisons with other libraries, so that it needs nothing but
# the compiler, CMake, CLI11 and fast_float.
DEMO_BUILD = build/demo
TOVANHOST = $(DEMO_BUILD)/tovanhost/tovanhost

# The module at work through tovanhost, a host of our own: what the module
# says about itself, a few calls (two refused, one with a marked
# argument), a few tables and a Windows host's setting.  The commands are
# echoed as they run; a table with bad lines exits 1.
demo: deps-demo
	@cmake -S . -B $(DEMO_BUILD) -DCMAKE_BUILD_TYPE=Release -DTOVAN_BUILD_TESTS=OFF -DTOVAN_BENCHMARKS=OFF >/dev/null \
	  && cmake --build $(DEMO_BUILD) -j $(JOBS) --target tovanhost >/dev/null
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
	@echo "== real data: other column names, ';' and missing values (a refusal is an answer)"
	$(TOVANHOST) table -d ';' --a alpha --b beta examples/measurements.csv
	@echo
	@echo "== bad lines: written back whole, reported with their numbers, and the rest goes on"
	$(TOVANHOST) table examples/bad-lines.csv || echo "(exit status $$?: the file has bad lines)"
	@echo
	@echo "== a Windows host's setting: 53-bit x87 precision"
	$(TOVANHOST) eval --x87-precision 53 'LOGBETA(0.5, 120.25)' 'BETA(30, 40.5)'


# The native optimised build, which the accuracy report and the benchmarks
# run from.
NATIVE = build/x86_64

# The module through its callbacks and its peers against MPFR, per region
# of inputs, at 64-bit and 53-bit x87 precision: tables in
# docs/accuracy.md, the largest error per region in
# docs/accuracy-summary.csv (which make bench reads), and a heat map of the
# module's error in docs/accuracy-heatmap.png.  Before it, the same pairs
# through the i386 and Windows builds (the latter under Wine, in a session
# of its own that is stopped however the run ends), compared with x86-64 by
# tools/compare_targets.py, whose section the report takes in.  R's
# library prints its warnings (underflow in lgammacor and the like) on
# standard output; they go to a log beside the build.
ACROSS = $(NATIVE)/accuracy/across-targets.md

accuracy: deps-cross
	@cmake --preset x86_64 >/dev/null && cmake --build --preset x86_64 -j $(JOBS) \
	  --target accuracy_report log_probe target_values >/dev/null
	@for p in i386 win32; do \
	  cmake --preset $$p >/dev/null && cmake --build --preset $$p -j $(JOBS) --target tovanmod target_values >/dev/null \
	    || exit 1; \
	done
	@tools/wine-session.sh start; status=0; \
	/usr/bin/python3 tools/compare_targets.py --markdown $(ACROSS) || status=1; \
	tools/wine-session.sh stop; exit $$status
	$(NATIVE)/accuracy/accuracy_report --markdown docs/accuracy.md --summary-csv docs/accuracy-summary.csv \
	  --heatmap-csv $(NATIVE)/accuracy/heatmap.csv --picture accuracy-heatmap.png \
	  --across-targets $(ACROSS) >$(NATIVE)/accuracy/peer-messages.log
	/usr/bin/python3 accuracy/heatmap.py $(NATIVE)/accuracy/heatmap.csv docs/accuracy-heatmap.png

# The module through its callbacks (with glibc's log, and with the Windows
# DLL's x87 log in a module built for the benchmarks alone), log_beta, the
# peers and both logs on the same inputs, with Google Benchmark, after
# paired rounds of the x87 operations and the modules that the floor is
# made of: docs/performance.md; then rows
# per second of tovanhost table on a generated file of a million rows,
# beside cat: docs/performance-tovanhost.md.  Extra flags
# for the benchmark program go in BENCH_FLAGS, e.g.
# BENCH_FLAGS=--benchmark_repetitions=15.
BENCH_FLAGS ?=
bench: deps
	@cmake --preset x86_64 >/dev/null && cmake --build --preset x86_64 -j $(JOBS) --target benchmarks tovanhost >/dev/null
	$(NATIVE)/bench/benchmarks --benchmark_out=$(NATIVE)/bench/benchmarks.json --benchmark_out_format=json \
	  $(BENCH_FLAGS)
	/usr/bin/python3 bench/performance_report.py $(NATIVE)/bench/benchmarks.json docs/accuracy-summary.csv \
	  docs/performance.md
	/usr/bin/python3 bench/tovanhost_rows.py $(NATIVE)/tovanhost/tovanhost docs/performance-tovanhost.md

# Peak memory of tovanhost table on wide rows for -j 1, 8, 64 and 1024: a
# table on standard output.
bench-memory: deps
	@cmake --preset x86_64 >/dev/null && cmake --build --preset x86_64 -j $(JOBS) --target tovanhost >/dev/null
	/usr/bin/python3 bench/tovanhost_memory.py $(NATIVE)/tovanhost/tovanhost

# The tests and tovanhost built with AddressSanitizer and
# UndefinedBehaviorSanitizer, then with ThreadSanitizer, each running every
# test of its build but the check of the module file's imports (an
# instrumented module needs its sanitizer's runtime); then tovanhost and
# the optimised module under valgrind's memcheck.
SANITIZER_PRESETS ?= x86_64-asan x86_64-tsan

check-sanitizers: deps-checks
	@for p in $(SANITIZER_PRESETS); do \
	  echo "== build: $$p"; \
	  cmake --preset $$p >/dev/null && cmake --build --preset $$p -j $(JOBS) >/dev/null || exit 1; \
	  echo "== tests: $$p"; \
	  ctest --preset $$p -j $(JOBS) || exit 1; \
	done
	@echo "== build: x86_64"
	@cmake --preset x86_64 >/dev/null && cmake --build --preset x86_64 -j $(JOBS) >/dev/null
	@echo "== valgrind memcheck: x86_64"
	@tests/memcheck/run.sh x86_64

# The fuzz targets (tests/fuzz), built by clang with the module and the
# host kit instrumented, each run for FUZZ_SECONDS; the corpus found is
# then replayed against the GCC-built modules.
FUZZ_SECONDS ?= 60

fuzz: deps-checks
	@for p in x86_64 x86_64-O0; do \
	  cmake --preset $$p >/dev/null && cmake --build --preset $$p -j $(JOBS) --target tovanmod >/dev/null || exit 1; \
	done
	@echo "== build: fuzz targets (clang)"
	@cmake -S tests/fuzz -B build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_ASM_COMPILER=clang >/dev/null && cmake --build build/fuzz -j $(JOBS) >/dev/null
	@echo "== fuzz: $(FUZZ_SECONDS) s per target"
	@tests/fuzz/run.sh $(FUZZ_SECONDS)

# The tables the tests hold each target's module to, written again from
# the optimised modules: x86-64's from its own, the one the two 32-bit
# targets share from the i386 module (under qemu-user where the kernel
# cannot run it), and the DLL then checked against it under Wine, in a
# session of its own that is stopped however the run ends (they answer
# alike by construction: cmake/reference_results.cmake says why).  Only in
# a commit that means to change a result, with the reason in its message.  The release's reference
# results (tovanhost verify) are taken from them at the next build.
EXPECTED_RESULTS_DIR = tests/expected_results

expected-results: deps-cross
	@for p in x86_64 i386 win32; do \
	  cmake --preset $$p >/dev/null && cmake --build --preset $$p -j $(JOBS) --target expected_results >/dev/null \
	    || exit 1; \
	done
	$(NATIVE)/tests/expected_results/expected_results write $(NATIVE)/tovanmod.so \
	  $(EXPECTED_RESULTS_DIR)/expected_results.txt
	build/i386/tests/expected_results/expected_results write build/i386/tovanmod.so \
	  $(EXPECTED_RESULTS_DIR)/expected_results_32bit.txt
	@tools/wine-session.sh start; status=0; \
	echo "tools/wine-run.sh build/win32/tests/expected_results/expected_results.exe check ..."; \
	tools/wine-run.sh build/win32/tests/expected_results/expected_results.exe check build/win32/tovanmod.dll \
	  $(EXPECTED_RESULTS_DIR)/expected_results_32bit.txt || status=1; \
	tools/wine-session.sh stop; exit $$status

# Two clones of the committed sources in two folders, built one after the
# other (the module files alone, for x86-64, i386 and Windows): the files
# must be the same bytes.  Prints each file's SHA-256.
check-reproducible: deps-cross
	tools/check-reproducible.sh

# The release archives, from the builds make test has just tested: one per
# target in dist/ with the module, tovanhost, the archive's README.txt,
# VERSION.txt, LICENSE, docs/abi.md, examples/ and their SHA-256 sums
# (tools/dist-contents.txt); then each is unpacked in an empty folder, held
# to that list, and its tovanhost and README's examples run from there (the
# Windows ones under Wine, in cmd.exe).
dist: deps-dist test
	tools/make-dist.sh
	@tools/wine-session.sh start; status=0; tools/check-dist.sh || status=1; \
	tools/wine-session.sh stop; exit $$status

clean:
	rm -rf build dist
