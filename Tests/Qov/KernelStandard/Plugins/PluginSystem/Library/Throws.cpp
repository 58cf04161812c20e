// A plugin library whose entry point registers a factory and then fails with an exception.
#include "Qov/KernelStandard/Plugins/PluginFactory.h"

#include "../TestFamily.h"
#include "../TestIds.h"

#include <stdexcept>

namespace
{
    class Epsilon : public TestThing
    {
    public:
        int Value() const override { return 5; }
    };
}

extern "C" __attribute__((visibility("default"))) void QovGetPlugins()
{
    new Qov::PluginFactoryOf<Epsilon, TestThing>("Epsilon", TestIds::kEpsilon, TestIds::kTestGroup);
    throw std::runtime_error("the library cannot start");
}
