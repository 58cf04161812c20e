// qovtool spline / fly: evaluates a spline file, and plays a fly-through with its splines, both read through a
// resource database rooted at the file's folder, as the game reads a level's companions.
#include "Commands.h"
#include "ToolFiles.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/Render3DCore/FlyThrough.h"
#include "Qov/Render3DCore/Spline.h"
#include "Qov/Render3DCore/SplineDefinition.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace QovTool
{
    namespace
    {
        // The database over the file's folder, and the file's name in it.
        struct FlyDatabase
        {
            // The path is made absolute first because a bare file name has no parent folder.
            // Started in /tmp/a, "cam.fly" gives the folder /tmp/a and the name "cam.fly".
            explicit FlyDatabase(const char* path)
            {
                const std::filesystem::path file = std::filesystem::absolute(path);
                const std::filesystem::path folder = file.parent_path();
                database.reset(NewFolderDatabase(folder));
                name = file.filename().string();
            }
            std::unique_ptr<Qov::ResourceDatabase> database;
            std::string name;
        };

        // Accepts a finite number that fills the whole word. An empty word leaves end at text,
        // "1x" leaves a rest, "1e999" sets errno, and "inf" is stopped by isfinite.
        bool FlyNumber(const char* text, double& out)
        {
            char* end = nullptr;
            // strtod sets errno on a range error but does not clear it, so an old value would be
            // taken for a failure.
            errno = 0;
            out = std::strtod(text, &end);
            return end != text && *end == 0 && errno == 0 && std::isfinite(out);
        }

        // Gives six significant digits, so 1234567 becomes 1.23457e+06. Each call returns its own
        // string, which lets several stand in one printf.
        std::string FlyFloat(float f)
        {
            char text[32];
            std::snprintf(text, sizeof text, "%.6g", double(f));
            return text;
        }

        int SplineEval(int argc, char** argv)
        {
            if (argc < 4)
            {
                std::fprintf(stderr, "usage: qovtool spline eval FILE X...\n");
                return 2;
            }
            const char* path = argv[2];
            // All the numbers are tested before the file is opened, so a bad one at the end does
            // not leave half a result on the output.
            for (int i = 3; i < argc; ++i)
            {
                double x = 0;
                if (!FlyNumber(argv[i], x))
                    return Fail(argv[i], "is not a number");
            }
            FlyDatabase files(path);
            Qov::SplineDefinition definition;
            if (!definition.Load(files.database.get(), files.name.c_str()))
                return Fail(path, definition.GetFault().c_str());
            std::unique_ptr<Qov::Spline> spline(definition.CreateSpline());
            if (!spline)
                return Fail(path, "has no points that make a curve");
            for (int i = 3; i < argc; ++i)
            {
                double x = 0;
                FlyNumber(argv[i], x);
                const Qov::Vector3 p = spline->Evaluate(float(x));
                // The first column is the position after rounding to float, the value the curve
                // was really evaluated at.
                std::printf("%s %s %s %s\n", FlyFloat(float(x)).c_str(), FlyFloat(p.x).c_str(), FlyFloat(p.y).c_str(),
                            FlyFloat(p.z).c_str());
            }
            return 0;
        }
    }

    int CmdSpline(int argc, char** argv)
    {
        if (argc >= 2 && std::strcmp(argv[1], "eval") == 0)
            return SplineEval(argc, argv);
        std::fprintf(stderr, "usage: qovtool spline eval FILE X...\n");
        return 2;
    }

    int CmdFly(int argc, char** argv)
    {
        const char* path = nullptr;
        // Negative values mean not given, so a missing switch and a negative number are both
        // caught by the range test below.
        double dt = -1.0, steps = -1.0;
        for (int i = 1; i < argc; ++i)
        {
            if ((std::strcmp(argv[i], "--dt") == 0 || std::strcmp(argv[i], "--steps") == 0) && i + 1 < argc)
            {
                // The third character tells the two switches apart: d in --dt, s in --steps.
                double& value = argv[i][2] == 'd' ? dt : steps;
                if (!FlyNumber(argv[i + 1], value))
                    return Fail(argv[i + 1], "is not a number");
                ++i;
            }
            else if (!path && argv[i][0] != '-')
                path = argv[i];
            else
                path = nullptr, i = argc;
        }
        // The upper bound also keeps the later conversion of steps to long in range.
        if (!path || dt < 0.0 || steps < 0.0 || steps != std::floor(steps) || steps > 10000000.0)
        {
            std::fprintf(stderr, "usage: qovtool fly FILE --dt DT --steps N   (DT seconds >= 0, N a whole number)\n");
            return 2;
        }
        FlyDatabase files(path);
        Qov::FlyThrough flight;
        if (!flight.Load(files.database.get(), files.name.c_str()))
            return Fail(path, flight.GetFault().c_str());
        // Prints one row per step, even after Update has returned false; the first column then
        // shows 0. With N as 0 the file is still loaded, and faults in it reported, but no row is
        // printed.
        for (long n = 0; n < long(steps); ++n)
        {
            Qov::Vector3 p;
            Qov::Quaternion q;
            const bool running = flight.Update(float(dt), p, q);
            std::printf("%d %s %s %s %s %s %s %s\n", running ? 1 : 0, FlyFloat(p.x).c_str(), FlyFloat(p.y).c_str(),
                        FlyFloat(p.z).c_str(), FlyFloat(q.x).c_str(), FlyFloat(q.y).c_str(), FlyFloat(q.z).c_str(),
                        FlyFloat(q.w).c_str());
        }
        return 0;
    }
}
