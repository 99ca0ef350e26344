# make test: set up what is missing, build, run every test suite.
# make run:  the same set-up and build, then start the program.
# make bench: build and run the benchmarks.
# make sanitize: the C++ suites built and run under ASan and UBSan (build-asan; not in make test).
BUILD ?= build
JOBS ?= $(shell nproc)
# The compiler cache keys paths inside the checkout relative to it, whatever folder it is in, so
# a fresh clone compiles from the cache of an earlier one.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1

.PHONY: all bootstrap frontend configure build runtime test run bench sanitize clean

all: build

bootstrap:
	@scripts/bootstrap

# The page is built first: the program embeds frontend/dist.
frontend: bootstrap
	@scripts/build-frontend

configure: frontend
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja; fi
	@if [ -f frontend/dist/index.html ] && ! grep -q frontend/dist/index.html $(BUILD)/build.ninja; then \
	  cmake -S . -B $(BUILD) >/dev/null; fi

build: bootstrap frontend configure
	@cmake --build $(BUILD) -j $(JOBS)

# The report runtime (Java companion on JasperReports) is rebuilt when missing or stale.
runtime: bootstrap
	@if [ -x scripts/build-runtime ]; then scripts/build-runtime; fi

test: build runtime
	@scripts/testenv ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

SANITIZE_BUILD ?= build-asan
sanitize: frontend runtime
	@if [ ! -f $(SANITIZE_BUILD)/build.ninja ]; then \
	  cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DORVANE_SANITIZE=ON; fi
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	@UBSAN_OPTIONS=print_stacktrace=1 scripts/testenv ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

run: build runtime
	@$(BUILD)/orvane

# Every benchmark appends its figures to BENCH_TABLE (bench/bench_figures.h, bench/bench-table.mjs);
# bench/run lets the others run when one fails; bench/table.mjs prints the one table at the end,
# with the figures bench/figures.tsv names, and fails when a goal is missed.
BENCH_TABLE = $(abspath $(BUILD))/bench-table.tsv
BENCH_RESULTS = $(abspath $(BUILD))/bench-results.json

bench: export ORVANE_BENCH_TABLE = $(BENCH_TABLE)
# The benchmarks read the single Cassandra node only; the ring would just take memory and CPU.
bench: export ORVANE_TESTENV_NO_CASSANDRA_RING = 1
bench: build runtime
	@cmake --build $(BUILD) -j $(JOBS) --target orvane_bench
	@rm -f $(BENCH_TABLE) $(BENCH_RESULTS)
	@bench/run scripts/testenv $(BUILD)/bench/orvane_bench --benchmark_out=$(BENCH_RESULTS) --benchmark_out_format=json
	@bench/run scripts/testenv scripts/bench-map
	@bench/run node tests/e2e/canvas-drag.bench.js
	@bench/run node tests/e2e/page-ready.bench.js
	@bench/run node tests/e2e/expression-builder.bench.js
	@bench/run scripts/testenv node tests/e2e/preview-pages.bench.js
	@bench/run scripts/testenv node tests/e2e/explorer-tree.bench.js
	@node bench/table.mjs $(BENCH_TABLE) $(BENCH_RESULTS)

clean:
	rm -rf $(BUILD)
