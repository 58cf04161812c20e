// Resource descriptor files and ".alias" files: the input is read as the ".txt" descriptor of one resource and as
// the ".alias" file of another, through a resource database over a temporary folder.
#include "FuzzInput.h"

#include "Qov/KernelResource/ResourceTestSupport.h"

#include <fstream>
#include <string>

using namespace Qov;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static QovTest::ResourceFixture* fixture = [] {
        auto* made = new QovTest::ResourceFixture;
        made->Write("target.dat", "the target's bytes");
        return made;
    }();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    fixture->Write("input.cfg.txt", bytes);
    fixture->Write("other.dat.alias", bytes);

    QovFuzz::Guarded([&] {
        ResourceDatabase& database = fixture->Db();
        for (const char* name : {"input.cfg", "other.dat"})
        {
            if (Resource* resource = database.Get(name))
            {
                // More locks than the resource system has lock slots: a failed lock that kept its slot would
                // make the last one wait forever.
                for (int round = 0; round < 9; ++round)
                    if (resource->Lock() == RES_OK)
                        resource->Unlock();
                ReleaseResourceUse(resource);
            }
        }
    });
    // A fresh database for every input: nothing of one input's resources survives into the next.
    delete fixture->database;
    fixture->database = nullptr;
    return 0;
}
