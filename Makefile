# Two entry points for a fresh Debian machine:
#   make run    install what is needed, build, and run the main job
#   make test   install what is needed, build, and run every test
BUILD ?= build
JOBS  ?= $(shell nproc)
# The normal pass runs two tests per core: many of them wait much of their time (the game's scripted runs pace their keys and frames,
# programs wait on the X server), and on two cores a pass of one test per core left them idle more than half the time.
TEST_JOBS ?= $(shell expr $(JOBS) \* 2)
# The tests share one X server, which by default resets when its last client leaves and refuses connections while
# it does: a test whose program connects at that moment finds no display. -noreset keeps it up.
# The test server has no session bus. Without an address the bus library of every program that opens a window tried
# to start one through dbus-launch (some 400 times a pass), and left a buffer behind, which under the leak checker
# cost a sanitized program a quarter of its time to match against its suppressions. The address "disabled:" makes
# the attempt fail at once.
XVFB  := DBUS_SESSION_BUS_ADDRESS=disabled: xvfb-run -a -s "-screen 0 1280x1024x24 -noreset"

# Sanitizer passes, each in its own folder, without benchmarks. After the normal pass `make test` runs every test
# under AddressSanitizer and UndefinedBehaviorSanitizer (qovtool is built too: it makes the sample data and has
# tests of its own), then the threaded suites under ThreadSanitizer (libraries and those tests only).
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
SAN_CONFIG := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOV_BUILD_BENCH=OFF
# Mesa's software renderer draws on the calling thread (LP_NUM_THREADS=0): the leak checker stops every thread of a
# process at its exit, and its tracer sometimes crashed on such threads in busy runs. Mesa's shader cache on disk stays
# on, shared with the normal pass, which has filled it with the same shaders: compiling them again took 40 % of the
# processor time of a sanitized program that draws. With the cache on, the tracer crashed several times a pass while
# the programs still unloaded the EGL library at exit; since they keep it loaded, about once a pass with the cache
# on or off, for the reason below (asan-check still runs a test once more after such a crash).
# The runtime's watch on __tls_get_addr is off (intercept_tls_get_addr=0). It records each thread's blocks of dynamic
# TLS for the leak checker, and takes a block whose address is 16 past a page boundary for one of an old C library
# that keeps its start 8 bytes before it; this C library allocates the blocks with malloc, so there the sanitizer's
# own chunk header lies, and the "start" it reads is an allocation stack's number. The checker then scanned from
# that small address at exit and its tracer crashed ("Tracer caught signal 11", a few times a pass). The blocks are
# found without the watch: they are heap chunks reached from the thread's block table, which the checker scans.
ASAN_ENV := LP_NUM_THREADS=0 ASAN_OPTIONS=abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0 \
            UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
            LSAN_OPTIONS=suppressions=$(CURDIR)/.ci/lsan.supp:print_suppressions=0
TSAN_ENV := TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# The suites of TestKernelStandard that start threads or share state between them.
TSAN_FILTER := CriticalSection*:FixedPool*:MemoryAllocator*:MultiWait*:Mutex*:ScopedLock*:Semaphore*:StringPool*:Thread*:WEvent*:ProfilerTest*:GlobalOperators*

.PHONY: run test test-under-load test-normal test-asan test-tsan asan-build asan-check tsan-build tsan-check golden deps configure build \
        clean

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The main job: the game in a window when there is a display. Without one, the scripted run of Easy1's load test
# on a virtual X server (its reference design passes the test, the score is saved, the game quits cleanly), which
# leaves its log and screen dump in $(BUILD)/run.
# The game plays over PLAY, a folder of links to the build's data beside a Profiles folder of its own: the player's
# profiles, designs and score table stay out of the build, so the tests never meet them and `make clean` keeps them.
# Profiles an earlier game left in the build's data move there once, with a word.
PLAY ?= play
run: build
	@if [ -n "$${DISPLAY:-}" ]; then \
	    mkdir -p $(PLAY) || exit 1; \
	    if [ -d $(BUILD)/Data/Profiles ] && [ ! -e $(PLAY)/Profiles ]; then \
	        mv $(BUILD)/Data/Profiles $(PLAY)/Profiles && \
	            echo "make run: the profiles played over $(BUILD)/Data moved to $(PLAY)/Profiles" || exit 1; \
	    fi; \
	    mkdir -p $(PLAY)/Profiles || exit 1; \
	    for entry in $(abspath $(BUILD))/Data/*; do \
	        [ "$${entry##*/}" = Profiles ] || ln -sfn "$$entry" $(PLAY)/ || exit 1; \
	    done; \
	    cd $(PLAY) && $(abspath $(BUILD))/bin/trellan -Windowed -DBRoot=.; \
	else \
	    rm -rf $(BUILD)/run; \
	    TRELLAN_KEEP=$(CURDIR)/$(BUILD)/run sh $(CURDIR)/Tests/Main/run-trellan.sh $(CURDIR)/$(BUILD)/bin/trellan \
	        $(CURDIR)/$(BUILD)/Data simulate-e2e && echo "The run passed; its log and pictures are in $(BUILD)/run"; \
	fi

# Every pass's build and test times, one line each, printed at the end however the run ends (a failed pass, Ctrl+C),
# so that each change shows what it costs, followed by the versions of the compilers and libraries the run used. The
# fuzzing build runs beside the normal pass's tests and ends with the run (scripts/test-passes.sh).
test: deps
	@bash $(CURDIR)/scripts/test-passes.sh "$(MAKE)" $(abspath $(BUILD))

# The whole of `make test` with one busy process per core beside it: timing-sensitive tests are tried under load
# before they are submitted.
test-under-load:
	bash scripts/with-load.sh $(MAKE) --no-print-directory test

# A test without a limit of its own gets 15 minutes (20 sanitized): the limit ends a run that hangs, and on a
# machine loaded several times over a picture test that takes 16 s alone has taken more than five.
test-normal:
	cd $(BUILD) && $(XVFB) ctest --output-on-failure -j $(TEST_JOBS) --timeout 900

test-asan: deps
	@$(MAKE) --no-print-directory asan-build
	@$(MAKE) --no-print-directory asan-check

# After the normal pass the sanitizer build's data are made by the normal build's qovtool (ASAN_DATA_TOOL).
asan-build:
	cmake -S . -B $(ASAN_BUILD) $(SAN_CONFIG) -DQOV_BUILD_TOOLS=ON -DQOV_SANITIZE=address,undefined \
	    -DQOV_DATA_TOOL=$(ASAN_DATA_TOOL)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# A test whose only fault is the leak checker's own crash at exit runs once more; every other failure stands. One test
# per core: the sanitized programs keep their cores busy, and two per core only stretched them past their time limits.
# First a program that opens two and then six windows, bare and with a context: when the platform's display libraries
# leave what the leak checker reports, or what its suppressions swallow grows with the windows, the pass stops there
# with a line on the likely cause instead of failing every program that opens a window.
ASAN_CTEST := --output-on-failure -j $(JOBS) --timeout 1200
asan-check:
	@$(ASAN_ENV) $(XVFB) bash $(CURDIR)/scripts/check-sanitized-windows.sh \
	    $(abspath $(ASAN_BUILD))/Tests/Qov/Platform/WindowTwice/WindowTwice bare context || \
	    { echo "The sanitizer pass stops before its tests: see the lines above."; exit 1; }
	cd $(ASAN_BUILD) && $(ASAN_ENV) $(XVFB) ctest $(ASAN_CTEST) || \
	    $(ASAN_ENV) $(XVFB) bash $(CURDIR)/scripts/rerun-leak-checker-crashes.sh $(abspath $(ASAN_BUILD)) $(ASAN_CTEST)

test-tsan: deps
	@$(MAKE) --no-print-directory tsan-build
	@$(MAKE) --no-print-directory tsan-check

tsan-build:
	cmake -S . -B $(TSAN_BUILD) $(SAN_CONFIG) -DQOV_BUILD_TOOLS=OFF -DQOV_SANITIZE=thread
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target TestKernelStandard TestLog TestKernelResource \
	    TestKernelResources TestTextures TestSoundCore TestPlugins TestSoundDriver TestRender3DFoundation

# The threaded suites of the kernel and the plugin system's start, those that run the background resource loader,
# the shared sound sources, the sound driver's worker and meshes read by the loader while frames are drawn.
tsan-check:
	cd $(TSAN_BUILD)/Tests/Qov/KernelStandard && $(TSAN_ENV) ./TestKernelStandard --gtest_filter='$(TSAN_FILTER)'
	cd $(TSAN_BUILD)/Tests/Qov/KernelStandard/Run/Log && $(TSAN_ENV) ./TestLog
	cd $(TSAN_BUILD)/Tests/Qov/KernelStandard/Plugins/PluginSystem && \
	    $(TSAN_ENV) ./TestPlugins --gtest_filter='PluginSystemStart.*'
	cd $(TSAN_BUILD)/Tests/Qov/KernelResource && $(TSAN_ENV) ./TestKernelResource --gtest_filter='ResourceLoaderTest.*'
	cd $(TSAN_BUILD)/Tests/Qov/KernelResources && $(TSAN_ENV) ./TestKernelResources --gtest_filter='BackgroundBitmapTest.*'
	cd $(TSAN_BUILD)/Tests/Qov/RenderSystem/Textures && \
	    $(TSAN_ENV) ./TestTextures --gtest_filter='BackgroundTextureTest.*:LoadedTextureObjectTest.*'
	cd $(TSAN_BUILD)/Tests/Qov/SoundCore && $(TSAN_ENV) ./TestSoundCore --gtest_filter='SoundSourceThreads.*'
	cd $(TSAN_BUILD)/Tests/Qov/SoundDriver && $(TSAN_ENV) ./TestSoundDriver --gtest_filter='SoundDriverThreads.*'
	cd $(TSAN_BUILD)/Tests/Qov/Render3DFoundation && $(TSAN_ENV) ./TestRender3DFoundation --gtest_filter='MeshBackgroundTest.*'

# The fuzzing build, when clang is installed: clang with libFuzzer and the sanitizers, the fuzz programs alone (no
# tests, benchmarks or tools), each run once over its corpus. It shows code that g++ takes and clang does not as soon
# as it is written, not when someone next sets out to fuzz. The level target loads the normal build's data.
# Compiled without optimisation: clang then takes half the processor time (some 500 s instead of 1000 for the whole
# build), and the corpora, which run in under a minute either way, take a quarter longer; fuzzing by hand wants the
# optimised build of Fuzz/README.md, in a folder of its own.
FUZZ_BUILD ?= build-fuzz
FUZZ_FLAGS := -O0 -gline-tables-only -DNDEBUG
FUZZ_CONFIG := -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="$(FUZZ_FLAGS)" \
               -DCMAKE_CXX_FLAGS_DEBUG="$(FUZZ_FLAGS)" -DQOV_SANITIZE=address,undefined -DQOV_FUZZ=ON \
               -DQOV_BUILD_TESTS=OFF -DQOV_BUILD_BENCH=OFF -DQOV_BUILD_TOOLS=OFF
.PHONY: test-fuzz fuzz-build fuzz-check

test-fuzz: build
	@$(MAKE) --no-print-directory fuzz-build
	@$(MAKE) --no-print-directory fuzz-check

fuzz-build:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(FUZZ_CONFIG) -DQOV_FUZZ_DATA=$(CURDIR)/$(BUILD)/Data
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz-check:
	$(ASAN_ENV) $(XVFB) bash scripts/run-fuzz-corpora.sh $(FUZZ_BUILD) Fuzz/Corpus $(JOBS)

# Writes the stored load-test dumps of the sample levels again, and the NV forms of the built-in bump and water
# programs.
# Only after a deliberate change of a solver rule or a program, with the reason in the commit: the golden tests
# exist to make such a change show.
golden: build
	bash Tests/Tools/qovtool/Golden.sh $(BUILD)/bin/qovtool $(BUILD)/Data Tests/Tools/qovtool/Golden --regenerate
	cd $(BUILD)/Tests/Qov/RenderOpenGL && QOV_REGENERATE_GOLDEN=1 $(XVFB) ./TestRenderOpenGL \
	    --gtest_filter='BuiltinBumpPrograms.*'
	cd $(BUILD)/Tests/Qov/WaterGl && QOV_REGENERATE_GOLDEN=1 $(XVFB) ./TestWaterGl --gtest_filter='WaterProgramsNv.*'

# The player's folder of `make run` (PLAY) is not the build's, and stays.
clean:
	@[ ! -d $(BUILD)/Data/Profiles ] || echo "make clean: removing the profiles a game left in $(BUILD)/Data/Profiles"
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
