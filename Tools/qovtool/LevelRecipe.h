#pragma once
// The site recipe of the pack levels (Levels/levels.recipe.txt): one block per level, one setting a line.
//
//   level PACK NUMBER           starts a block; "end" closes it
//   title TEXT / description TEXT
//   gap G   floor D   water Z   current C   wind W
//   anchors X Z [X Z ...]       front-truss anchors
//   rock X TOP RADIUS           a mound under a pier
//   sky NAME DAYTIME
//   phases T0 [T1 ...]          0 vehicles, 1 release, 2 restore, 3 timed
//   quake PHASE STRENGTH SECONDS
//   vehicle PHASE KIND [COUNT] [wagons N]
//   materials LETTER...         I S C SC H Y
//   cross LETTER   brace        the cross members' material; cross bracing under the top chords
//   design STEP...              the reference design, in steps (see ApplyDesign); "design joint X Z" makes
//                               the point there a joint, which a release phase parts and a restore joins;
//                               "design member M X0 Z0 X1 Z1 braced" ties the member to its twin crosswise
//   budget FACTOR
//   lesson ... endlesson        a tutorial level's script: the lines between are the steps ("Node(Start) { ... }")
//                               of its "Tutorial" section's "Script"; a step without a "Voice" speaks
//                               "Tut<NUMBER>_<step>", the sound `qovtool sound voices` makes from its texts
// Blank lines and lines starting with "#" are skipped.
#include <string>
#include <vector>

namespace QovTool
{
    constexpr int kMaterialCount = 6;
    // The link materials in the order of a level's "MaxMaterials".
    extern const char* const kMaterialNames[kMaterialCount];
    constexpr int kWagonId = 3;

    struct VehicleKind
    {
        const char* name;
        int id;
        bool craft;
    };
    const VehicleKind* FindVehicleKind(const std::string& name);

    struct Vec3
    {
        float x, y, z;
    };
    struct XZ
    {
        float x, z;
    };
    struct RockEntry
    {
        float x, top, radius;
    };
    struct QuakeEntry
    {
        int phase, strength;
        float duration;
    };
    struct VehicleEntry
    {
        int phase;
        std::string kind;
        int count, wagons;
    };
    // One step of a reference design, in the front truss's (x, z) plane.
    struct DesignStep
    {
        std::string kind;
        int material = 1;
        int count = 0;
        float height = 0.0f;
        bool hasRange = false;
        bool braced = false; // a member with diagonals to its twin, as the editor's cross bracing lays them
        float x0 = 0.0f, z0 = 0.0f, x1 = 0.0f, z1 = 0.0f;
    };

    struct LevelRecipe
    {
        std::string where; // file and line of the block
        std::string pack, title, description, sky = "day";
        int number = 0;
        float gap = 0.0f, floor = 0.0f, water = 0.0f, current = 0.0f, wind = 0.0f, dayTime = 0.5f;
        bool hasWater = false;
        std::vector<XZ> anchors;
        std::vector<RockEntry> rocks;
        std::vector<int> phases;
        std::vector<QuakeEntry> quakes;
        std::vector<VehicleEntry> vehicles;
        int offered = 0; // bit per material
        int crossMaterial = 1;
        bool brace = false;
        std::vector<DesignStep> design;
        float budgetFactor = 0.0f;
        std::string lesson;
        bool hasLesson = false;

        int Code() const;
        std::string Name() const { return pack + std::to_string(number); }
        std::string UId() const;
    };

    // The pack numbers of a level's code: Tutorial 0, Easy 1, Medium 2, Hard 3, Complex 4; -1 for another.
    int PackNumber(const std::string& pack);

    // One step of a lesson: its name, its texts and the sound it speaks. A step that names its own "Voice" (another
    // sound, or "" for none) keeps it and gets no generated sound.
    struct LessonStep
    {
        std::string name, text, note, voice;
        bool ownVoice = false;
    };

    // The lesson of `r` read as its level's "Script" section, each step without a "Voice" given "Tut<n>_<step>":
    // the section's text in `script` (empty without a lesson) and its steps in order. False with "FILE:LINE: what"
    // in error when the lesson does not read or a step's name cannot name a sound file.
    bool ReadLesson(const LevelRecipe& r, std::string& script, std::vector<LessonStep>& steps, std::string& error);

    // Reads every block of the recipe; false with "FILE:LINE: what" in error at the first fault.
    bool ParseLevelRecipes(const std::string& file, const std::string& text, std::vector<LevelRecipe>& out,
                           std::string& error);
}
