# Entry points: `make run` builds and starts a program, `make test` builds everything and runs the
# tests (also once more under AddressSanitizer and UBSan), `make bench` runs the benchmarks,
# `make fuzz` runs every fuzz target for FUZZ_SECONDS. Each first installs what is missing.
APP ?= vantrelsuites
JOBS ?= $(shell nproc)
PRESET ?= default
BUILD := build
SANITIZE_PRESET ?= asan
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: deps configure build sanitize-build run test bench fuzz clean

deps:
	./scripts/install-deps

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

sanitize-build: deps
	cmake --preset $(SANITIZE_PRESET)
	cmake --build --preset $(SANITIZE_PRESET) -j $(JOBS)

run: build
	./$(BUILD)/bin/$(APP)

test: build sanitize-build
	ctest --preset $(PRESET) -j $(JOBS)
	ctest --preset $(SANITIZE_PRESET) -j $(JOBS)

bench: build
	./scripts/run-benchmarks $(BUILD)

fuzz: deps
	./scripts/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf $(BUILD) build-$(SANITIZE_PRESET) $(FUZZ_BUILD)
