#pragma once
// The plugin family the test factories make, in the test program and in the test library alike.
#include "Qov/KernelStandard/Plugins/PluginInstance.h"

class TestThing : public Qov::PluginInstance
{
public:
    virtual int Value() const = 0;
};
