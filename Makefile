# Entry points: `make run` builds and starts a program, `make test` builds everything and runs the
# tests, `make bench` runs the benchmarks. Each first installs what is missing.
APP ?= vantrelsuites
JOBS ?= $(shell nproc)
PRESET ?= default
BUILD := build

.PHONY: deps configure build run test bench clean

deps:
	./scripts/install-deps

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	./$(BUILD)/bin/$(APP)

test: build
	ctest --preset $(PRESET) -j $(JOBS)

bench: build
	./scripts/run-benchmarks $(BUILD)

clean:
	rm -rf $(BUILD)
