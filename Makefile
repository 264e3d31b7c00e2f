# Set-up in two commands: `make run` and `make test` (see README.md).
# Both install missing Debian packages first (as root), then build.

BUILD ?= build
JOBS ?= $(shell nproc)
# Show the log on the terminal as well.
ARGS ?= -logfile -

.PHONY: all deps configure build run test clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/orba $(ARGS)

# The desktop tests need a display: without one, an Xvfb of their own.
test: build
	cd $(BUILD) && $(CURDIR)/scripts/with-display ctest --output-on-failure -j$(JOBS)

clean:
	rm -rf $(BUILD)
