# Two entry points for a fresh Debian machine:
#   make run    install what is needed, build, and run the main job
#   make test   install what is needed, build, and run every test
BUILD ?= build
JOBS  ?= $(shell nproc)
XVFB  := xvfb-run -a -s "-screen 0 1280x1024x24"

# Sanitizer passes, each in its own folder, without benchmarks. After the normal pass `make test` runs every test
# under AddressSanitizer and UndefinedBehaviorSanitizer (qovtool is built too: it makes the sample data and has
# tests of its own), then the threaded suites under ThreadSanitizer (libraries and those tests only).
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
SAN_CONFIG := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOV_BUILD_BENCH=OFF
ASAN_ENV := ASAN_OPTIONS=abort_on_error=0:strict_string_checks=1 \
            UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
            LSAN_OPTIONS=suppressions=$(CURDIR)/.ci/lsan.supp:print_suppressions=0
TSAN_ENV := TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# The suites of TestKernelStandard that start threads or share state between them.
TSAN_FILTER := CriticalSection*:FixedPool*:MemoryAllocator*:MultiWait*:Mutex*:ScopedLock*:Semaphore*:StringPool*:Thread*:WEvent*:ProfilerTest*:GlobalOperators*

.PHONY: run test test-asan test-tsan deps configure build clean

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Until the game itself can start, the main job is the headless load test of a sample level.
run: build
	./$(BUILD)/bin/qovtool loadtest --data $(BUILD)/Data --pack Easy --level Crossing

test: build
	cd $(BUILD) && $(XVFB) ctest --output-on-failure -j $(JOBS) --timeout 300
	$(MAKE) --no-print-directory test-asan
	$(MAKE) --no-print-directory test-tsan

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(SAN_CONFIG) -DQOV_BUILD_TOOLS=ON -DQOV_SANITIZE=address,undefined
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(ASAN_ENV) $(XVFB) ctest --output-on-failure -j $(JOBS) --timeout 600

# The threaded suites of the kernel, then those that run the background resource loader.
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) $(SAN_CONFIG) -DQOV_BUILD_TOOLS=OFF -DQOV_SANITIZE=thread
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target TestKernelStandard TestLog TestKernelResource \
	    TestKernelResources TestTextures
	cd $(TSAN_BUILD)/Tests/Qov/KernelStandard && $(TSAN_ENV) ./TestKernelStandard --gtest_filter='$(TSAN_FILTER)'
	cd $(TSAN_BUILD)/Tests/Qov/KernelStandard/Run/Log && $(TSAN_ENV) ./TestLog
	cd $(TSAN_BUILD)/Tests/Qov/KernelResource && $(TSAN_ENV) ./TestKernelResource --gtest_filter='ResourceLoaderTest.*'
	cd $(TSAN_BUILD)/Tests/Qov/KernelResources && $(TSAN_ENV) ./TestKernelResources --gtest_filter='BackgroundBitmapTest.*'
	cd $(TSAN_BUILD)/Tests/Qov/RenderSystem/Textures && \
	    $(TSAN_ENV) ./TestTextures --gtest_filter='BackgroundTextureTest.*:LoadedTextureObjectTest.*'

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
