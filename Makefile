# Thin wrapper over CMake + Ninja. Every target but all (build), uninstall and clean
# installs what is missing first, so `sudo make install` works on a fresh machine too.
BUILD   := build
ASAN    := build-asan
WERROR  := $(if $(CI),ON,OFF)
CONFIG  := -G Ninja -DDZ_WERROR=$(WERROR)

.PHONY: all deps configure build test run bench fuzz soak clean install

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
	./scripts/with-test-cluster sh -c 'ctest --test-dir $(BUILD) --output-on-failure -j $$(nproc) && \
	  ctest --test-dir $(ASAN) --output-on-failure -j $$(nproc)'
	$(MAKE) --no-print-directory package

# DZMAIN in a scratch directory of the build tree, so the registry it makes (filled with the
# sample the first time; a server's registry is left as it is) is never left in the source tree.
RUN_DIR := $(BUILD)/run
run: deps build
	@mkdir -p $(RUN_DIR)
	@[ -n "$$DZ_SERVER" ] || [ -e $(RUN_DIR)/DZFILE.DAT ] || \
	  (cd $(RUN_DIR) && $(abspath $(BUILD))/bin/dzfile import $(CURDIR)/share/dialzone/area-codes.csv) || true
	@echo "dzmain in $(RUN_DIR) (its registry DZFILE.DAT stays there)"
	cd $(RUN_DIR) && $(abspath $(BUILD))/bin/dzmain

# Every benchmark runs, even after one whose goals are not met; the status says whether all were.
bench: deps
	./scripts/install-deps --bench
	cmake -S . -B $(BUILD) $(CONFIG) -DDZ_BENCH=ON
	cmake --build $(BUILD)
	@status=0; \
	$(BUILD)/bin/screen_bench || status=1; \
	$(BUILD)/bin/data_bench || status=1; \
	$(BUILD)/bin/start_bench || status=1; \
	./scripts/with-test-cluster --tcp $(BUILD)/bin/engine_bench || status=1; \
	./scripts/with-test-cluster --tcp $(BUILD)/bin/link_bench || status=1; \
	exit $$status

# libFuzzer programs (*_fuzzer.cpp beside the parsers), clang only; each runs FUZZ_TIME
# seconds, all at once, on a corpus kept in build-fuzz/corpus. Not part of test or CI.
# The help fuzzer also reads a seed corpus of real help pairs (build-fuzz/seeds, written by
# help_fuzz_seeds), and its inputs may grow to whole pairs (HELP_FUZZ_MAX_LEN bytes).
FUZZ      := build-fuzz
FUZZ_TIME := 60
HELP_FUZZ_MAX_LEN := 131072
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -G Ninja -DDZ_FUZZ=ON -DDZ_TESTS=OFF
	cmake --build $(FUZZ)
	@cd $(FUZZ) && rm -rf seeds && bin/help_fuzz_seeds seeds/help_fuzzer >/dev/null
	@cd $(FUZZ) && fail=0; pids=""; \
	for f in bin/*_fuzzer; do \
	  n=$$(basename $$f); mkdir -p corpus/$$n artifacts/$$n; \
	  seeds=""; [ -d seeds/$$n ] && seeds="$$PWD/seeds/$$n"; \
	  opts=""; case $$n in help_fuzzer) opts="-max_len=$(HELP_FUZZ_MAX_LEN)";; esac; \
	  ./$$f -max_total_time=$(FUZZ_TIME) -timeout=10 $$opts -artifact_prefix=$$PWD/artifacts/$$n/ \
	    $$PWD/corpus/$$n $$seeds >$$n.log 2>&1 & pids="$$pids $$!:$$n"; \
	done; \
	for p in $$pids; do \
	  if wait $${p%%:*}; then echo "$${p#*:}: ok"; \
	  else echo "$${p#*:}: FAILED (see $(FUZZ)/$${p#*:}.log)"; fail=1; fi; \
	done; exit $$fail

# The attack, kept (not part of test): random writers killed with SIGKILL, dzedit killed
# while it writes, concurrent users checked against a model, lock holders killed while
# others wait, damaged data and help files through the programs; all built with
# ASan+UBSan. The kill loop and the model check run again on a private PostgreSQL cluster.
# Counts are options: make soak SOAK_ARGS="--kills 100" (see dz_soak --help).
SOAK_ARGS :=
soak: deps
	cmake -S . -B $(ASAN) $(CONFIG) -DDZ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(ASAN) --target dz_soak
	./scripts/with-test-cluster --tcp $(ASAN)/bin/dz_soak $(SOAK_ARGS)

# Stripped programs, help pairs, sample registry, manual pages; DESTDIR is honoured. What went
# where is kept apart from CMake's own install_manifest.txt, which every install of the tree
# rewrites: `make package` installs the same files under /usr for the .deb, and an uninstall
# from that list would miss this install and remove files the package put in /usr.
# The directories the install made are kept too, so an uninstall leaves none of them behind.
INSTALLED := $(BUILD)/installed_files.txt
INSTALLED_DIRS := $(BUILD)/installed_dirs.txt
install: deps build
	./scripts/install $(BUILD) "$(PREFIX)" $(INSTALLED) $(INSTALLED_DIRS)

# What the last `make install` put in place.
uninstall:
	./scripts/uninstall $(INSTALLED) $(INSTALLED_DIRS)

# The Debian package of the same files under /usr, then the check of its file list.
package: deps build
	rm -rf $(BUILD)/package
	cd $(BUILD) && cpack -G DEB
	./scripts/check-package $(BUILD)/package

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ)
