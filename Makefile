# Front end of the CMake build. `make run` and `make test` do all set-up on a
# fresh Debian machine (`./make` first installs make itself where it is
# missing): `make run` installs and builds only what the two programs need,
# `make test` the rest.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build
SANITIZE_BUILD := build-sanitize
TSAN_BUILD := build-tsan
EXAMPLE := examples/example.wad

.PHONY: all deps deps-programs deps-package deps-windows run test test-release test-sanitize test-tsan bench clean

# A build folder made here builds no tests, so it needs neither GoogleTest
# nor OpenSSL; one that `make test` set up keeps its tests, of which only the
# two programs are built here.
PROGRAMS_CONFIG = $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DKELNOR_TESTS=OFF)

all: deps-programs
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(PROGRAMS_CONFIG)
	cmake --build $(BUILD) -j$(JOBS) --target kelnor kelnor-check

deps:
	@tools/install-deps test

deps-programs:
	@tools/install-deps programs

deps-package:
	@tools/install-deps package

deps-windows:
	@tools/install-deps windows

run: all
	$(BUILD)/kelnor $(EXAMPLE) -o $(BUILD)/example.wad
	$(BUILD)/kelnor-check $(BUILD)/example.wad

# Every test, in a Release build and in an AddressSanitizer +
# UndefinedBehaviorSanitizer build; the tests of threaded work (the ctest
# label "threads") also in a ThreadSanitizer build, which builds only them;
# the Debian package's and the Windows zip's checks (below).
test: test-release test-sanitize test-tsan test-package test-windows

test-release: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKELNOR_TESTS=ON
	cmake --build $(BUILD) -j$(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELNOR_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j$(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j$(JOBS)

test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELNOR_TSAN=ON
	cmake --build $(TSAN_BUILD) -j$(JOBS)
	cd $(TSAN_BUILD) && ctest --output-on-failure -j$(JOBS) -L threads

# KELNOR against zdbsp on the freedoom archives and generated maps (and on
# the generated map past every limit of the original nodes, with extended
# nodes plain and compressed) and on spirals whose tree is a chain as deep
# as a tree can be, with a time budget against zdbsp's, what the
# visplane analysis costs on top of a default run of freedoom2.wad (and
# against zdbsp's) and per seg on deep trees next to freedoom2's MAP12, its
# time on open squares of small sectors with a budget, the peak memory of archives
# that name the same bytes many times, one map's speed-up with threads, and the
# micro-benchmarks of the inner stages.
bench: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKELNOR_BENCH=ON
	cmake --build $(BUILD) -j$(JOBS)
	bench/compare.sh $(BUILD)
	bench/spiral.sh $(BUILD)
	bench/analysis_ratio.sh $(BUILD)
	bench/visplane_grid.sh $(BUILD)
	bench/vanilla_ratio.sh $(BUILD)
	$(BUILD)/kelnor_peak_memory $(BUILD)
	$(BUILD)/kelnor_per_seg_cost $(BUILD) .
	@echo "(figures of earlier changes: bench/results/thread_speedup.txt)"
	$(BUILD)/kelnor_thread_speedup $(BUILD) 5
	if [ -x $(BUILD)/kelnor_bench ]; then $(BUILD)/kelnor_bench; fi

clean: clean-windows
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(TSAN_BUILD)

# Developer's check, no part of `make test` (it needs X and takes minutes):
# rebuilds freedoom2.wad with $(BUILD)/kelnor, plays each map's start views in
# chocolate-doom with the shipped and the rebuilt nodes, and prints per map the
# share of pixels that differ and what the engine printed. Frames are kept in
# $(BUILD)/engine-check/shots.
.PHONY: engine-check
engine-check: all
	@tools/engine/install-deps
	tools/engine-check --kelnor $(BUILD)/kelnor --work $(BUILD)/engine-check --shots /usr/share/games/doom/freedoom2.wad

# Developer's check, no part of `make test` (it plays the engines for about
# a minute): the generated map past every limit of the original nodes, built
# with extended nodes plain and compressed, plays a short demo in
# crispy-doom, woof and dsda-doom, and chocolate-doom refuses it; freedoom2
# built in the original layout, with -xnod and with -xnod -znod plays its
# shipped demos alike in the three; and crispy-doom draws each map's start
# views of the original-layout and the -xnod build alike. Prints a table
# per part; archives, logs and frames are kept in $(BUILD)/engine-play.
.PHONY: engine-play
engine-play: all
	@tools/engine/install-deps
	cmake --build $(BUILD) -j$(JOBS) --target kelnor-mapgen
	tools/engine-play --build $(BUILD) --work $(BUILD)/engine-play --freedoom
	tools/engine-check --engine crispy-doom --work $(BUILD)/engine-play/views --shots \
	  $(BUILD)/engine-play/freedoom2.wad $(BUILD)/engine-play/freedoom2-xnod.wad

# Developer's check of kelnor-check --vanilla against the real engine, no part
# of `make test` (it needs X and takes a while): scans freedoom2 MAP12, MAP15,
# MAP28, freedoom1 E1M5, E2M5 (built by $(BUILD)/kelnor) and generated cells
# maps with the eye of a player start, then plays in chocolate-doom every view
# the scan says passes a limit (at most PROOF_LIMIT per map) and as many it
# says are fine, and prints where the verdicts differ. Everything is kept in
# $(BUILD)/vanilla-proof; the results of each archive in its .results file.
PROOF := $(BUILD)/vanilla-proof
PROOF_LIMIT ?= 300
PROOF_JOBS ?= 8
DOOM := /usr/share/games/doom

.PHONY: vanilla-proof
vanilla-proof: all
	@tools/engine/install-deps
	mkdir -p $(PROOF)
	$(BUILD)/kelnor -noprog $(DOOM)/freedoom2.wad -o $(PROOF)/freedoom2.wad > $(PROOF)/freedoom2.log
	$(BUILD)/kelnor -noprog $(DOOM)/freedoom1.wad -o $(PROOF)/freedoom1.wad > $(PROOF)/freedoom1.log
	$(BUILD)/kelnor-mapgen --shape cells --lines 1200 --maps 6 --seed 1 -o $(PROOF)/cells-editor.wad
	$(BUILD)/kelnor -noprog $(PROOF)/cells-editor.wad -o $(PROOF)/cells.wad > $(PROOF)/cells.log
	@set -e; for job in "freedoom2 MAP12 MAP15 MAP28" "freedoom1 E1M5 E2M5" "cells"; do \
	  set -- $$job; name=$$1; shift; \
	  echo "== $$name $$*"; \
	  base=; if [ $$name = cells ]; then base="--iwad $(DOOM)/freedoom2.wad"; fi; \
	  $(BUILD)/kelnor-check --vanilla --eye spawn $$base --dump $(PROOF)/$$name.tsv $(PROOF)/$$name.wad "$$@" || true; \
	  tools/vanilla-proof $(PROOF)/$$name.wad --dump $(PROOF)/$$name.tsv --limit $(PROOF_LIMIT) \
	    --jobs $(PROOF_JOBS) --results $(PROOF)/$$name.results || true; \
	done
	@echo "== freedoom2 MAP12 built with -vp, then without"
	$(BUILD)/kelnor -noprog -vp $(DOOM)/freedoom2.wad -o $(PROOF)/freedoom2-vp.wad > $(PROOF)/freedoom2-vp.log
	-$(BUILD)/kelnor-check --vanilla --eye spawn $(PROOF)/freedoom2-vp.wad MAP12
	-$(BUILD)/kelnor-check --vanilla --eye spawn $(PROOF)/freedoom2.wad MAP12

# Installation for map authors. `make install` puts kelnor, kelnor-check,
# their manual pages, the documentation and the editor set-ups under PREFIX
# (default /usr/local; DESTDIR stages it);
# `make uninstall` removes the files that the last install listed in
# build/install_manifest.txt. `make package` makes the Debian package
# build/kelnor_<version>_<arch>.deb, and `make test` also checks that package.
PREFIX ?= /usr/local

.PHONY: install uninstall package test-package

# The manifest lists the paths without DESTDIR; it gets it here, so that
# uninstall removes exactly the files this install wrote.
install: all
	cmake --install $(BUILD) --prefix $(PREFIX)
	@if [ -n "$(DESTDIR)" ]; then sed -i 's|^|$(DESTDIR)|' $(BUILD)/install_manifest.txt; fi

uninstall:
	@test -f $(BUILD)/install_manifest.txt || \
	  { echo "Nothing to uninstall: $(BUILD)/install_manifest.txt is missing"; exit 1; }
	@while IFS= read -r file || [ -n "$$file" ]; do \
	  echo "Removing $$file"; rm -f -- "$$file"; \
	  case $$file in */doc/kelnor/*) rmdir -- "$${file%/*}" 2>/dev/null || true;; esac; \
	  case $$file in */kelnor/editors/*/*) dir=$${file%/*}; \
	    rmdir -- "$$dir" "$${dir%/*}" "$${dir%/*/*}" 2>/dev/null || true;; esac; \
	done < $(BUILD)/install_manifest.txt
	@rm -f $(BUILD)/install_manifest.txt

package: all deps-package
	cmake --build $(BUILD) --target package

test-package: deps package
	packaging/test-package.sh $(BUILD)

# Only the comparison with zdbsp (installed when missing) on the freedoom
# archives and generated maps: median wall times, their ratio and KELNOR's
# peak memory; then the generated map past every limit of the original
# nodes with extended nodes, plain and compressed, against zdbsp -X and -z
# (times, ratio, peak memory and NODES size of each).
.PHONY: bench-compare
bench-compare: all
	cmake --build $(BUILD) -j$(JOBS) --target kelnor-mapgen
	bench/compare.sh $(BUILD)

# Fuzzing with libFuzzer (clang, installed when missing): builds every target
# of tools/fuzz (the whole run, the checker, the vanilla scan) in build-fuzz and fuzzes each for
# FUZZ_SECONDS seconds; fails on a crash, whose input is kept in
# build-fuzz/fuzz-artifacts. No part of `make test`;
# CI runs a short round after it.
FUZZ_SECONDS ?= 600

.PHONY: fuzz
fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) tools/fuzz/run_fuzz.sh

# Windows. `make windows` cross-builds kelnor.exe and kelnor-check.exe for
# 64-bit Windows with MinGW-w64 into $(WINDOWS_BUILD) (the C++ runtime linked
# in, so each .exe runs alone); `make windows-package` makes
# $(WINDOWS_BUILD)/kelnor-<version>-win64.zip with both programs, the README,
# the licence, the changelog and the editor set-ups. `make test` also runs
# the zipped programs under wine, when it is installed, and checks that they
# write the same archives as the native build.
WINDOWS_BUILD := build-windows

.PHONY: windows windows-package test-windows

windows: deps-windows
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DKELNOR_TESTS=OFF
	cmake --build $(WINDOWS_BUILD) -j$(JOBS) --target kelnor kelnor-check

windows-package: windows
	packaging/windows-package.sh $(WINDOWS_BUILD)

test-windows: deps all windows-package
	packaging/test-windows.sh $(BUILD) $(WINDOWS_BUILD)

.PHONY: clean-windows
clean-windows:
	rm -rf $(WINDOWS_BUILD)
