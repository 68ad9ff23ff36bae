# The README's two commands: `make run` and `make test`.
JOBS ?= $(shell nproc)
DEBUG_DIR := build/debug
RELEASE_DIR := build/release
FUZZ_DIR := build/fuzz
PACKAGE_DIR := build/package
# Seconds each fuzz target runs in `make fuzz`.
FUZZ_SECONDS ?= 60
FUZZ_CXX ?= clang++-19

# The three programs; `vantu` brings what it loads (the web interface, the
# Claude Code plugin folder beside it).
PROGRAMS := vantu vantu_mcp vantu_replay

.PHONY: setup build run test bench fuzz package clean

setup:
	@scripts/setup

# Every target of the release build: the programs, the tests, the benchmarks.
build: setup
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE_DIR) -j $(JOBS)

# Only what runs, so the first window does not wait for the test suite.
run: setup
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target $(PROGRAMS)
	$(RELEASE_DIR)/app/bin/vantu

test: setup
	cmake -S . -B $(DEBUG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTU_SANITIZE=ON
	cmake --build $(DEBUG_DIR) -j $(JOBS)
	cd $(DEBUG_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	@for b in $(RELEASE_DIR)/bench/*_bench; do echo "== $$b"; $$b; done

# Each libFuzzer target for FUZZ_SECONDS, starting from its seeds and with the
# dictionary of what it reads; new inputs go to a scratch corpus in the build
# tree, findings to $(FUZZ_DIR)/findings and each target's output to
# $(FUZZ_DIR)/logs. Every target runs; the run fails if any of them found
# something.
fuzz:
	@scripts/setup --fuzz
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTU_FUZZ=ON -DCMAKE_CXX_COMPILER=$(FUZZ_CXX)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_all
	@mkdir -p $(FUZZ_DIR)/findings $(FUZZ_DIR)/logs
	@failed=; for t in $(FUZZ_DIR)/fuzz/fuzz_*; do \
	  case $$t in *.dict) continue;; esac; \
	  name=$${t##*/fuzz_}; work=$(FUZZ_DIR)/corpus/$$name; log=$(FUZZ_DIR)/logs/$$name.log; mkdir -p $$work; \
	  dict=; [ -f $$t.dict ] && dict=-dict=$$t.dict; \
	  echo "== $$name"; \
	  ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-19/bin/llvm-symbolizer \
	  $$t -max_total_time=$(FUZZ_SECONDS) -timeout=1 -rss_limit_mb=2048 -print_final_stats=1 $$dict \
	    -artifact_prefix=$(FUZZ_DIR)/findings/$$name- $$work fuzz/corpus/$$name >$$log 2>&1 || failed="$$failed $$name"; \
	  grep -E "^(stat::number_of_executed_units|stat::average_exec_per_sec|==|SUMMARY|Done)" $$log; \
	done; \
	if [ -n "$$failed" ]; then echo "fuzz: findings in$$failed (see $(FUZZ_DIR)/findings and $(FUZZ_DIR)/logs)"; exit 1; fi

# The Debian package of a release build that names its installer kind
# ("deb"), checked with dpkg-deb and lintian: $(PACKAGE_DIR)/vantu_<version>_<arch>.deb.
package:
	@scripts/setup --package
	cmake -S . -B $(PACKAGE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTU_INSTALLER_KIND=deb
	cmake --build $(PACKAGE_DIR) -j $(JOBS) --target $(PROGRAMS)
	cd $(PACKAGE_DIR) && cpack -G DEB && ctest -R '^package_' --output-on-failure

clean:
	rm -rf build
