// The camera-shake file the game ships: it reads as configuration text with a duration and two curves whose keys
// are floats (an all-integer array would be an Int array, which the float getters ignore), in order within the
// course of a shake, the last bringing the camera back to rest.
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace Qov;

TEST(ShippedShakeData, TwoCurvesOfFloatKeysEndingAtRest)
{
    ConfigParser parser;
    const std::string path = QovTest::BesideProgram(QOV_TEST_DATA) + "Effects/shake.camera.txt";
    ASSERT_EQ(parser.Load(path.c_str()), ConfigParser::kLoaded) << parser.GetErrorText();
    const ConfigNode* shake = parser.GetRoot()->FindChild(PooledString("CameraShake").Handle());
    ASSERT_TRUE(shake && !shake->IsEmpty());
    const ConfigNode* duration = shake->FindChild(PooledString("Duration").Handle());
    ASSERT_TRUE(duration && !duration->IsEmpty());
    EXPECT_EQ(duration->GetKind(), ConfigValueKind::Float);
    EXPECT_GT(duration->ToFloat(), 0.0f);
    const PooledString curveName("Shake");
    ASSERT_EQ(shake->CountChildren(curveName.Handle()), 2);
    for (int curve = 0; curve < 2; ++curve)
    {
        const ConfigNode* keys = shake->FindNthChild(curveName.Handle(), curve);
        ASSERT_TRUE(keys && keys->CountAllChildren() >= 2) << curve;
        double last = -1.0;
        for (int i = 0; i < keys->CountAllChildren(); ++i)
        {
            const ConfigNode* key = keys->GetChild(i);
            char* end = nullptr;
            const double time = std::strtod(key->GetNameText(), &end);
            EXPECT_TRUE(*end == 0 && time > last && time <= 1.0) << curve << " " << key->GetNameText();
            last = time;
            ASSERT_EQ(key->GetKind(), ConfigValueKind::FloatArray) << curve << " " << key->GetNameText();
            ASSERT_EQ(key->GetArrayCount(), 3) << curve << " " << key->GetNameText();
            const bool atRest = key->GetFloatData()[0] == 0.0f && key->GetFloatData()[1] == 0.0f &&
                                key->GetFloatData()[2] == 0.0f;
            EXPECT_EQ(atRest, time == 1.0) << curve << " " << key->GetNameText();
        }
        EXPECT_EQ(last, 1.0) << curve;
    }
}
