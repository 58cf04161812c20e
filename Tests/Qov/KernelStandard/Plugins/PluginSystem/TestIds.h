/*
 * Turns the texts of the test GUIDs into ready Guid constants before the tests run, so that tests
 * can name a declaration instead of spelling out its GUID. Each constant goes through Make, which
 * parses the text into a local Guid and returns it. The texts have to stay equal to those in
 * plugins.ini.
 */
#pragma once
// GUIDs of the test declarations in plugins.ini.
#include "Qov/KernelStandard/Plugins/Guid.h"

namespace TestIds
{
    // Internal linkage throughout: a vague-linkage object in the test library would keep it from unloading.
    static Qov::Guid Make(const char* text)
    {
        Qov::Guid g;
        g.Parse(text);
        return g;
    }

    // Namespace-scope constants have internal linkage, so each source file including this header
    // gets and initialises its own set. Don't read them from another file's static initialiser, as
    // the order between files is unspecified.
    const Qov::Guid kTestGroup = Make("2F8C8028-C068-492F-AB6B-3CFA1B5D430F");
    const Qov::Guid kTestSubGroup = Make("80C83C26-3181-4FDB-A730-C0EE9D32FF0E");
    const Qov::Guid kOrphans = Make("11111111-2222-3333-4444-555555555555");
    const Qov::Guid kAlpha = Make("959BE8B4-7390-4151-9CC8-FD461C3E1F8F");
    const Qov::Guid kBeta = Make("9FE3442E-EA5D-4908-A601-1A36720361BF");
    const Qov::Guid kGhost = Make("5A95A7EB-93A4-420F-81A3-039F682EDBEF");
    const Qov::Guid kGamma = Make("E591ABF9-7DB9-4F2E-961E-B977FAC68471");
    const Qov::Guid kEpsilon = Make("C3D1E2F4-5A6B-4C7D-8E9F-0A1B2C3D4E5F");
    const Qov::Guid kLate = Make("D4E5F6A7-1B2C-4D3E-9F0A-B1C2D3E4F5A6");
    const Qov::Guid kDelta = Make("B7613752-A640-4283-A838-B92337DFC9B0");
    const Qov::Guid kEvil = Make("3683943C-EEF4-43AD-9128-8432505CF539");
    const Qov::Guid kOwn = Make("63CAB23E-228C-4B0C-B0CE-4B5F1411FFED");
    const Qov::Guid kShadowOld = Make("9EDAB0BE-7815-4AD8-BB8C-3458271225EA");
    const Qov::Guid kShadowNew = Make("0AD84DE1-B512-40D9-B858-C7238E49944F");
    const Qov::Guid kShared = Make("5F016A83-6683-491C-A6DC-CC3965B5B780");
    const Qov::Guid kStray = Make("6CEA270D-5225-49F0-A218-213D27F44EC5");
    const Qov::Guid kRetired = Make("FA808609-FA68-4E96-98C3-4E27C6804AAC");
    const Qov::Guid kUndeclared = Make("4893F067-5539-4B5D-97F8-0C873C8FC52B");
}
