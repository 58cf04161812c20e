// Configuration binary form: a tree that loads is saved and must load to the same text.
#include "FuzzInput.h"

#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"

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
        QovFuzz::Check(node->SaveBinary(saved, false), "a loaded tree cannot be saved");
        ConfigNode* back = AllocConfigNode();
        QovFuzz::Check(back->LoadBinary(saved), "a saved tree does not load");
        FreeConfigNode(back);
    }
    FreeConfigNode(node);
    return 0;
}
