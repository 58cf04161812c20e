// Fly-throughs and their splines: the input is the fly-through file, followed by any number of sections
// "\n--- NAME\n" whose text is written as the file NAME beside it (NAME cut to letters, digits, '.', '_' and
// '-'). The flight is loaded through a resource database over that folder and played with short, long, huge and
// non-finite steps: every step must end, and a loaded flight has curves of equal piece counts on every path and
// finite shape numbers.
#include "FuzzInput.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/Render3DCore/FlyThrough.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

using namespace Qov;

namespace
{
    // One folder for each process, named by its process id so that parallel runs don't overwrite
    // each other's files. It is built once and reused for each input, so Clear has to run before a
    // new input is written.
    struct FuzzFlightFolder
    {
        FuzzFlightFolder()
        {
            const char* tmp = std::getenv("TMPDIR");
            base = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / ("qovfuzz-" + std::to_string(long(getpid())));
            folder = base / "flyfuzz";
            std::filesystem::create_directories(folder);
            database = new ResourceDatabase("flyfuzz", base.string().c_str());
            // The handler finds the folder through Get, which is already initialised by the time
            // the process exits.
            std::atexit([] { std::filesystem::remove_all(Get().base); });
        }
        static FuzzFlightFolder& Get()
        {
            // Never deleted, so the exit handler can still read the base path after static
            // destructors have run.
            static FuzzFlightFolder* instance = new FuzzFlightFolder();
            return *instance;
        }
        void Write(const std::string& name, const std::string& text) const
        {
            std::ofstream(folder / name, std::ios::binary) << text;
        }
        // Empties the folder but keeps it. A file left by an earlier input could otherwise be
        // found by the next one, and a failure would no longer repeat from its input alone.
        void Clear() const
        {
            std::error_code ignored;
            for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
                std::filesystem::remove_all(entry.path(), ignored);
        }

        std::filesystem::path base, folder;
        ResourceDatabase* database;
    };

    // Turns a section's title into a plain file name inside the folder. Slashes are dropped, so
    // "../a" as section 0 becomes "..a" and then "s0..a". The prefix comes after the cut to 32
    // characters, so a result can be slightly longer.
    std::string FuzzFlightName(const std::string& given, int index)
    {
        std::string name;
        for (char c : given)
            if (name.size() < 32 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                     c == '.' || c == '_' || c == '-'))
                name += c;
        // Catches "." and "..", which name directories, as well as titles with no usable
        // character.
        if (name.empty() || name[0] == '.')
            name = "s" + std::to_string(index) + name;
        return name;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    FuzzFlightFolder& files = FuzzFlightFolder::Get();
    files.Clear();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string marker = "\n--- ";
    size_t end = input.find(marker);
    // With no marker, end is npos and the whole input becomes the flight file.
    files.Write("f.fly.txt", input.substr(0, end));
    for (int index = 0; end != std::string::npos; ++index)
    {
        const size_t nameStart = end + marker.size();
        const size_t nameEnd = std::min(input.find('\n', nameStart), input.size());
        end = input.find(marker, nameEnd);
        // When the input stops inside a title, nameEnd is the input's size. Without the limit,
        // substr would start one past it and throw std::out_of_range.
        const size_t textStart = std::min(nameEnd + 1, input.size());
        const std::string text = input.substr(textStart, end == std::string::npos ? std::string::npos : end - textStart);
        const std::string name = FuzzFlightName(input.substr(nameStart, nameEnd - nameStart), index);
        // A section must not replace the flight itself. Two sections with the same name are
        // allowed, and the later one overwrites the earlier.
        if (name != "f.fly.txt")
            files.Write(name, text);
    }
    QovFuzz::Guarded([&] {
        FlyThrough flight;
        // A refused file is a normal outcome, but the object must then stay idle: Update has to
        // return false.
        if (!flight.Load(files.database, "f.fly.txt"))
        {
            Vector3 position;
            Quaternion orientation;
            QovFuzz::Check(!flight.Update(1.0f, position, orientation), "a flight that failed to load runs");
            return;
        }
        QovFuzz::Check(flight.GetPathCount() > 0, "a loaded flight without paths");
        for (uint32_t i = 0; i < flight.GetPathCount(); ++i)
        {
            const FlyThroughPath* path = flight.GetPath(i);
            QovFuzz::Check(path->position && path->lookAt, "a started path without curves");
            for (const SplineDefinition* d : {&path->positionDefinition, &path->lookAtDefinition})
                QovFuzz::Check(std::isfinite(d->tension) && std::isfinite(d->continuity) && std::isfinite(d->bias),
                               "a loaded spline with a shape number that is not finite");
            QovFuzz::Check(path->position->SegmentCount() > 0 &&
                               path->position->SegmentCount() == path->lookAt->SegmentCount(),
                           "a started path with curves of different piece counts");
        }
        QovFuzz::Check(flight.IsRunning(), "a loaded flight that does not run");
        // The order matters: 0.1 comes after infinity and NaN, so an ordinary step also runs on
        // whatever state those left. The result is ignored, because the flight may end at any of
        // these steps.
        for (float dt : {0.016f, 1.0f, 100.0f, 0.5f, 1e30f, 0.25f, INFINITY, std::nanf(""), 0.1f})
        {
            Vector3 position;
            Quaternion orientation;
            flight.Update(dt, position, orientation);
        }
        flight.Reset();
    });
    return 0;
}
