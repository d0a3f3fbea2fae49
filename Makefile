# Entry points: `make run` and `make test` install what is missing, build and go. `make run`
# builds only the program; `make test` builds everything (tests and benchmarks too).
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# A Node.js that scripts/deps.sh installed when the system's is too old comes first.
export PATH := $(CURDIR)/.tools/node/bin:$(PATH)

.PHONY: deps test-deps configure program build run test tidy format bench record-claude-release clean

deps:
	@scripts/deps.sh

# The test command also installs the real agent programs the tests run.
test-deps:
	@scripts/deps.sh --test-agents

configure:
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

program: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target varnolt-ide

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: deps program
	@scripts/run.sh $(BUILD_DIR)

# CTEST_ARGS chooses suites by label: `make test CTEST_ARGS="-LE real"` is the everyday loop.
test: test-deps build
	@scripts/test.sh $(BUILD_DIR) $(CTEST_ARGS)

# The static checks alone (CTest's clang_tidy runs the same); it needs only the compile commands.
tidy: deps configure
	@scripts/tidy.sh $(BUILD_DIR)

# Formats the C++ sources by .clang-format and fixes what the page's lint can fix; CTest's
# `format` and `page_lint` check the same.
format: deps
	@scripts/format.sh
	@npx eslint --fix .

bench: deps build
	@scripts/bench.sh $(BUILD_DIR)

# Records a `claude` release's screens (VERSION=2.1.352) into tests/fixtures/claude_real/ and says
# what the detector's tables lack to read them; the table test it reads with is built first.
record-claude-release: deps configure
	@test -n "$$VERSION" || { echo "usage: make record-claude-release VERSION=<release>" >&2; exit 2; }
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target unit_mission
	@BUILD_DIR=$(BUILD_DIR) scripts/record-claude-release "$$VERSION"

clean:
	rm -rf $(BUILD_DIR) web/dist
