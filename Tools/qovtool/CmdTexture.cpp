// qovtool texture: builds a prepared texture file from a texture descriptor, and tells what a texture file holds.
#include "Commands.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/RenderSystem/AsciiTextureResource.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace QovTool
{
    namespace
    {
        // Opens the descriptor's own folder as a resource database, gets the descriptor from it as
        // a texture, loads its images and saves the result to the out path. Once the database
        // exists, a failure only sets the status, so that the resource and the database are still
        // given up in order at the end.
        int Build(const char* descriptor, const char* out)
        {
            const std::string path(descriptor);
            const std::size_t slash = path.rfind('/');
            // The database wants its folder with the separator at the end.
            const std::string folder = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
            // "Art/wood.texture.txt" splits into the folder "Art/" and the name
            // "wood.texture.txt"; a path without a slash is looked for in "./".
            const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
            // The ending is 12 characters long. The length is tested first, since a shorter name
            // would put the pointer before the start of the string. Upper and lower case count as
            // equal.
            if (name.size() < 12 || strcasecmp(name.c_str() + name.size() - 12, ".texture.txt") != 0)
                return Fail(descriptor, "not a .texture.txt descriptor");

            // The list of plugins is set before the plugin system is acquired, and both come
            // before the resource system starts.
            Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
            Qov::PluginSystem* plugins = Qov::PluginSystem::Acquire();
            int status;
            {
                // The options and the resource system live in this inner block, so both are
                // destroyed before the method returns. The options are parsed before Init receives
                // them.
                Qov::Options options;
                options.Parse("ResourceCaching=off");
                Qov::ResourceSystem system;
                system.Init(&options);
                system.SetYieldToLoader(false);
                auto* database = new Qov::ResourceNamelessDatabase(folder.c_str(), "texture");
                // The resource is named without ".txt": the type of "texture.txt" reads the descriptor.
                const std::string resourceName = name.substr(0, name.size() - 4);
                Qov::Resource* resource = database->Get(resourceName.c_str());
                // The cast of a null resource is null too, so a resource that was not found and
                // one of another type share one message. The plain pointer is kept because a
                // resource of the wrong type must still be released.
                auto* texture = dynamic_cast<Qov::AsciiTextureResource*>(resource);
                if (!texture)
                    status = Fail(descriptor, "is not a texture descriptor");
                else if (texture->Lock(0) != Qov::RES_OK)
                    status = Fail(descriptor, "cannot be read");
                else
                {
                    // The images are loaded before the primaries are looked at, and the texture
                    // must stay locked until the save is done.
                    texture->Preload(true);
                    if (texture->GetPrimaryCount() == 0 || !texture->GetPrimary(0))
                        status = Fail(descriptor, "names no image that can be read");
                    else if (!texture->Save(out, nullptr))
                    {
                        // A power of two shares no bit with the number below it: 256 & 255 is 0,
                        // while 300 & 299 is 296. Zero would pass that test as well, hence the
                        // separate check that each side is above 0.
                        const Qov::Size size = texture->GetSize();
                        const bool powers = size.width > 0 && size.height > 0 && !(size.width & (size.width - 1)) &&
                                            !(size.height & (size.height - 1));
                        // With sides the format takes, what failed is the writing itself (a full disk, say).
                        status = Fail(out, powers ? "cannot be written; the old file is kept"
                                                  : "cannot be written (each side must be a power of two)");
                    }
                    else
                        status = 0;
                    // Only this branch holds the lock; the two failures above never got it.
                    texture->Unlock();
                }
                // The use is given back before the database that handed the resource out is
                // deleted, and the database goes before the system, which is destroyed at the end
                // of the block.
                if (resource)
                    Qov::ReleaseResourceUse(resource);
                delete database;
            }
            (void)plugins;
            return status;
        }

        // Declared ahead so that Info, which only adds the catch, can call it.
        int InfoOf(const char* path);

        // A damaged compressed file throws from its reads: one line naming the file, as for any other damage.
        int Info(const char* path)
        {
            try
            {
                return InfoOf(path);
            }
            catch (const Qov::Exception& e)
            {
                // Lines that InfoOf printed before the exception stay in the output, so a damaged
                // file can show part of its report and then the failure.
                return Fail(path, e.GetReason());
            }
        }

        int InfoOf(const char* path)
        {
            Qov::File file;
            if (file.Open(path, Qov::kFileReadDetect) != Qov::kFileOk)
                return Fail(path, "cannot be opened");
            if (file.ReadFormHeader("MMTF") != 0)
                return Fail(path, "is not a texture file");
            // Zeroed so that any byte the read leaves unfilled has a known value when it is
            // decoded.
            std::uint8_t bytes[Qov::TextureInfo::kBytes] = {};
            int size = Qov::TextureInfo::kBytes;
            if (file.ReadChunk("INFO", size, bytes) != 0)
                return Fail(path, "has no INFO chunk");
            Qov::TextureInfo info;
            info.Read(bytes);
            // A chain of levels halves each side down to 1 x 1: at most 31 levels for sides below 2^31.
            if (info.width < 1 || info.height < 1 || info.levels < 1 || info.levels > 31 || info.depth < 0)
                return Fail(path, "is damaged: its INFO chunk states impossible sizes or level counts");
            std::printf("version\t%d\ndimension\t%d\nlevels\t%d\ndepth\t%d\nformat\t%d\nwidth\t%d\nheight\t%d\n"
                        "hint\t%d\ntile\t%d %d\nfilters\t%d %d %d\nalpha\t%d\n",
                        info.version, info.dimension, info.levels, info.depth, info.format, info.width, info.height,
                        info.hint, info.tileS, info.tileT, info.minFilter, info.magFilter, info.mipFilter,
                        info.alphaHint);
            if (info.version == 260)
                std::printf("anisotropy\t%g\n", double(info.anisotropy));
            // Counts the MMAP chunks seen so far; it numbers the levels and is checked against the
            // INFO chunk's count.
            int k = 0;
            char tag[4];
            int chunkSize = 0;
            while (file.ReadChunkHeader(tag, chunkSize) == 0)
            {
                // The file now stands just behind the chunk's header, so size minus position is
                // what is left: at 900 of 1000 bytes a chunk of 100 passes and one of 101 does
                // not. The sum is done in 64 bits, and a negative size is refused because it would
                // move the reading backwards.
                if (chunkSize < 0 || std::int64_t(chunkSize) > std::int64_t(file.Size()) - file.Tell())
                    return Fail(path, "is damaged: a chunk reaches past the end of the file");
                // The tag has no terminating zero, so exactly four bytes are compared.
                if (std::memcmp(tag, "MMAP", 4) == 0)
                {
                    // Checked before the line is printed; one level too many would otherwise be
                    // numbered -1.
                    if (k == info.levels)
                        return Fail(path, "is damaged: it holds more levels than its INFO chunk states");
                    // Levels are numbered downwards in file order: with 3 levels the first chunk
                    // is level 2 and the last is level 0.
                    std::printf("level %d\t%d\n", info.levels - 1 - k++, chunkSize);
                }
                // Each chunk's body is skipped, whatever its tag, so chunks of other kinds are
                // passed over without a line.
                if (file.Seek(chunkSize, 1) < 0)
                    return Fail(path, "is damaged: a chunk reaches past the end of the file");
            }
            // Too many levels were refused inside the loop, so a difference here means too few, as
            // in a file cut off between chunks.
            if (k != info.levels)
                return Fail(path, ("is damaged: it holds " + std::to_string(k) + " of the " +
                                   std::to_string(info.levels) + " levels its INFO chunk states").c_str());
            return 0;
        }
    }

    int CmdTexture(int argc, char** argv)
    {
        // The counts include the command word itself and must match exactly; a missing or extra
        // argument gets the usage text.
        if (argc == 4 && !std::strcmp(argv[1], "build"))
            return Build(argv[2], argv[3]);
        if (argc == 3 && !std::strcmp(argv[1], "info"))
            return Info(argv[2]);
        std::fprintf(stderr, "usage: qovtool texture build DESCRIPTOR OUT | texture info FILE\n");
        return 2;
    }
}
