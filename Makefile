# Thin wrapper over CMake + Ninja. `make test` and `make run` install what is missing first.
BUILD   := build
ASAN    := build-asan
WERROR  := $(if $(CI),ON,OFF)
CONFIG  := -G Ninja -DDZ_WERROR=$(WERROR)

.PHONY: all deps configure build test run bench clean install

all: build

deps:
	@./scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(CONFIG)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD)

test: deps
	cmake -S . -B $(BUILD) $(CONFIG)
	cmake --build $(BUILD)
	cmake -S . -B $(ASAN) $(CONFIG) -DDZ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(ASAN)
	ctest --test-dir $(BUILD) --output-on-failure -j $$(nproc)
	ctest --test-dir $(ASAN) --output-on-failure -j $$(nproc)

run: deps build
	$(BUILD)/bin/dzmain

bench: deps
	cmake -S . -B $(BUILD) $(CONFIG) -DDZ_BENCH=ON
	cmake --build $(BUILD)
	$(BUILD)/bin/screen_bench
	$(BUILD)/bin/data_bench

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD) $(ASAN)
