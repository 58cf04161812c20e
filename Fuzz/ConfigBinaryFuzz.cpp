// Configuration binary form: a tree that loads is saved, plain and compressed, and must load again from both. The
// input itself is also tried inside a compressed file, where stated and real lengths can differ.
#include "FuzzInput.h"

#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"

#include "Qov/KernelStandard/Files/File.h"

#include <string>

using namespace Qov;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    ConfigNode* node = AllocConfigNode();
    bool loaded = false;
    QovFuzz::Guarded([&] { loaded = node->LoadBinary(QovFuzz::WriteInput(data, size)); });
    if (loaded)
    {
        const char* saved = QovFuzz::WriteInput(nullptr, 0, "saved");
        for (bool compressed : {false, true})
        {
            QovFuzz::Check(node->SaveBinary(saved, compressed), "a loaded tree cannot be saved");
            ConfigNode* back = AllocConfigNode();
            QovFuzz::Check(back->LoadBinary(saved), "a saved tree does not load");
            FreeConfigNode(back);
        }
    }
    FreeConfigNode(node);

    // The same bytes as the content of a compressed file.
    if (size < 4 || std::string(reinterpret_cast<const char*>(data), 4) != "CFIL")
    {
        const char* packed = QovFuzz::WriteInput(nullptr, 0, "packed");
        QovFuzz::Guarded([&] {
            File file;
            if (file.Open(packed, kFileWriteCompressed | kFileCreate) != kFileOk)
                return;
            file.Write(data, int(size), 1);
            file.Close();
        });
        ConfigNode* again = AllocConfigNode();
        QovFuzz::Guarded([&] { again->LoadBinary(packed); });
        FreeConfigNode(again);
    }
    return 0;
}
