// Windows for OpenGL pin the GL driver libraries in the dynamic loader (KeepGLDriversLoaded) while other threads
// may be loading and unloading libraries of their own.
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/Platform/NativeWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <thread>

namespace
{
    using Clock = std::chrono::steady_clock;
    using Qov::Platform::NativeWindow;

    // Ends the whole program with a message when the guarded work has not finished in time: threads that wait for
    // each other for ever cannot fail a test any other way.
    class Watchdog
    {
    public:
        Watchdog(std::chrono::seconds patience, const char* what)
            : m_thread([this, patience, what] {
                  std::unique_lock<std::mutex> lock(m_mutex);
                  if (!m_done.wait_for(lock, patience, [this] { return m_finished; }))
                  {
                      std::fprintf(stderr, "%s has not finished after %d s: %s\n",
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                                   int(patience.count()), what);
                      std::fflush(stderr);
                      std::_Exit(1);
                  }
              })
        {
        }

        ~Watchdog()
        {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_finished = true;
            }
            m_done.notify_one();
            m_thread.join();
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_done;
        bool m_finished = false;
        std::thread m_thread;
    };

    bool IsLoaded(const std::string& path)
    {
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    }
}

TEST(GLDriverPinning, WindowsOpenWhileAnotherThreadLoadsAndUnloadsALibrary)
{
    const std::string module = QovTest::BesideProgram(QOV_CHURN_MODULE);
    // The library must really come and go, or the loop below would hardly take the loader's locks.
    {
        void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        auto value = reinterpret_cast<int (*)()>(dlsym(handle, "QovChurnValue"));
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value(), 42);
        dlclose(handle);
        ASSERT_FALSE(IsLoaded(module)) << module << " stays mapped after its last close";
    }
    {
        NativeWindow first;
        if (!first.CreateWindowed("GLDriverPinning", 0, 0, 64, 48, false))
            GTEST_SKIP() << "no window for OpenGL on this display: " << NativeWindow::LastError();
    }

    // A few seconds of windows against a tight loop of loads; a loader that pins libraries from inside its walk of
    // the loaded objects meets the other thread's load with its locks taken the other way round within that time.
    // The watchdog's patience is far beyond what the loop needs on a busy machine under the sanitizers.
    Watchdog watchdog(std::chrono::seconds(120),
                      "the window thread and the loading thread wait for each other's loader locks");
    std::atomic<bool> stop{false};
    std::atomic<long> loads{0};
    std::atomic<bool> loadFailed{false};
    std::thread loader([&] {
        while (!stop.load())
        {
            void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle)
            {
                loadFailed = true;
                ++loads; // the window thread need not wait for a load that will not come
                return;
            }
            dlclose(handle);
            ++loads;
        }
    });
    int windows = 0;
    std::string windowError;
    // On a machine busy enough that the loading thread has not run yet, the windows go on until it has.
    for (const auto end = Clock::now() + std::chrono::seconds(3); Clock::now() < end || loads.load() == 0;)
    {
        NativeWindow window;
        if (!window.CreateWindowed("GLDriverPinning", 0, 0, 64, 48, false))
        {
            windowError = NativeWindow::LastError();
            break;
        }
        ++windows;
        window.Destroy();
    }
    stop = true;
    loader.join();

    EXPECT_EQ(windowError, "");
    EXPECT_FALSE(loadFailed.load());
    EXPECT_GT(windows, 0);
    EXPECT_GT(loads.load(), 0);
    EXPECT_FALSE(IsLoaded(module));
}
