// The test plugin library TestPlugin_s.so: registers two factories when the plugin system loads it.
#include "Qov/KernelStandard/Plugins/PluginFactory.h"

#include "../TestFamily.h"
#include "../TestIds.h"

namespace
{
    class Alpha : public TestThing
    {
    public:
        int Value() const override { return 1; }
    };

    class Beta : public TestThing
    {
    public:
        int Value() const override { return 2; }
    };
}

extern "C" __attribute__((visibility("default"))) void QovGetPlugins()
{
    new Qov::PluginFactoryOf<Alpha, TestThing>("Alpha", TestIds::kAlpha, TestIds::kTestGroup);
    new Qov::PluginFactoryOf<Beta, TestThing>("Beta", TestIds::kBeta, TestIds::kTestSubGroup);
}
