// qovtool tutorial: a level's lesson as the game reads it: each step with its texts, voice and arrows, its
// conditions with their targets, then where its "Next" names lead: to no step (the lesson ends there) or round
// a cycle of steps whose conditions can all hold at once (the lesson would run round it without the player).
#include "Commands.h"

#include "Game/App/Profile.h"
#include "HeadlessHost.h"

#include "Game/Level/Level.h"
#include "Game/Objects/ConfigKeys.h"
#include "Game/Screens/Tutorial.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Files/File.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace QovTool
{
    namespace
    {
        using Trellan::TutorialCondition;

        // Indexed by a condition's kind, so the order must be that of the kinds from 0 up to the
        // one before kSet. A new kind among them needs its name at the same place, or
        // PrintCondition shows a wrong name or reads past the table.
        const char* const kKindNames[] = {"Material", "Point", "Joint", "Link", "Deck", "Control", "Click", "Bend"};

        // A null string becomes an empty one. Step names and "Next" names both go through here, so
        // they are compared in the same form.
        std::string Text(const Qov::PooledString& s) { return Printable(s.IsNull() ? "" : s.Text()); }

        // Three numbers of at most 13 characters with %g, plus 6 for brackets and separators, fit
        // well within the buffer.
        std::string Vec(const Qov::Vector3& v)
        {
            char text[96];
            std::snprintf(text, sizeof text, "(%g, %g, %g)", double(v.x), double(v.y), double(v.z));
            return text;
        }

        std::string StringKey(const Qov::ConfigNode& node, const char* key)
        {
            Qov::PooledString out("");
            Trellan::ReadString(node, key, out);
            return Text(out);
        }

        // Prints one line for the condition and then, for a set, its members one level deeper:
        // depth 1 is indented by two spaces, a set's members by four.
        void PrintCondition(const TutorialCondition& c, int depth)
        {
            const std::string indent(size_t(2 * depth), ' ');
            // A kind outside the table, below 0 or from kSet up, must not index it. A set gets
            // "unknown" here too, but prints its own word instead.
            const char* kind = c.kind >= 0 && c.kind < TutorialCondition::kSet ? kKindNames[c.kind] : "unknown";
            if (c.kind == TutorialCondition::kSet)
                std::printf("%sset", indent.c_str());
            else
                std::printf("%scondition %s", indent.c_str(), kind);
            switch (c.kind)
            {
            case TutorialCondition::kMaterial: std::printf(" material %d", int(c.material)); break;
            case TutorialCondition::kPoint:
            case TutorialCondition::kJoint:
            case TutorialCondition::kClick: std::printf(" %s", Vec(c.first).c_str()); break;
            case TutorialCondition::kLink:
                std::printf(" %s %s material %d", Vec(c.first).c_str(), Vec(c.second).c_str(), int(c.material));
                break;
            case TutorialCondition::kDeck:
            case TutorialCondition::kBend: std::printf(" %s %s", Vec(c.first).c_str(), Vec(c.second).c_str()); break;
            case TutorialCondition::kControl: std::printf(" \"%s\"", Text(c.control).c_str()); break;
            default: break;
            }
            // Only a step's own conditions show where they lead. Members of a set have no arrow,
            // and the graph built in CmdTutorial takes no edges from them either.
            if (depth == 1)
                std::printf(" -> %s", Text(c.next).c_str());
            std::printf("\n");
            if (c.kind == TutorialCondition::kSet)
                for (const TutorialCondition& member : c.conditions)
                    PrintCondition(member, depth + 1);
        }

        // Whether the condition can hold in the moment its step is entered, together with the others of a chain
        // that passed the same material along: a page's state is cleared on entering and an unknown kind never
        // holds; the design, the click and the bend stay, but the material can be only one at a time.
        bool CanHoldOnEntry(const TutorialCondition& c, int& material)
        {
            // The material carries the demand from call to call, with -1 for none yet: after a
            // condition for material 2, another for 2 holds and one for 3 does not. A failed call
            // may already have changed it, so the caller must give up the whole chain then.
            switch (c.kind)
            {
            case TutorialCondition::kControl:
            case TutorialCondition::kUnknown: return false;
            case TutorialCondition::kMaterial:
                if (material != -1 && material != c.material)
                    return false;
                // A condition that itself names -1 never holds, whether or not a material was
                // demanded before.
                material = c.material;
                return c.material != -1;
            case TutorialCondition::kSet:
                // A set needs all its members at once, so they share the one material: a set
                // asking for both 2 and 3 can never hold. An empty set holds.
                for (const TutorialCondition& member : c.conditions)
                    if (!CanHoldOnEntry(member, material))
                        return false;
                return true;
            default: return true;
            }
        }

        // One step of the script, with the conditions that lead out of it in the order they are
        // tried: single ones first, then sets.
        struct Step
        {
            std::string name;
            std::vector<TutorialCondition> conditions;
        };

        // Leads to the step at index "to". The condition is borrowed from that list in the source
        // step, so the steps must not be changed or moved while edges are in use.
        struct Edge
        {
            int to;
            const TutorialCondition* condition;
        };

        // Every cycle of edges that can hold together, each once, from its first step in script order. A script
        // with very many cycles is reported up to a bound.
        void FindCycles(const std::vector<std::vector<Edge>>& edges, const std::vector<Step>& steps,
                        std::vector<std::string>& out)
        {
            // The bound is tested in both loops, so the search stops as soon as the hundredth line
            // is added.
            const size_t kMostCycles = 100;
            const int n = int(steps.size());
            // Searches in depth from each step in turn and takes only the cycles in which that
            // step has the lowest index. With A at 0 and B at 1 leading to each other, the cycle
            // is found from A; from B the edge back to 0 is skipped.
            for (int start = 0; start < n && out.size() < kMostCycles; ++start)
            {
                // used[i] is the condition that leads from path[i] to path[i + 1].
                std::vector<int> path = {start};
                // next[i] is the edge to try next from path[i]. It always has the length of the
                // path, while used is one shorter, as no condition leads to the start.
                std::vector<size_t> next = {0};
                std::vector<const TutorialCondition*> used;
                while (!path.empty() && out.size() < kMostCycles)
                {
                    const int at = path.back();
                    if (next.back() >= edges[size_t(at)].size())
                    {
                        // All edges of the last step are tried, so the search goes back one step.
                        // When the start itself is removed, used is already empty, hence the test;
                        // the path is then empty too and this start is done.
                        path.pop_back();
                        next.pop_back();
                        if (!used.empty())
                            used.pop_back();
                        continue;
                    }
                    // The edge is counted as tried before any test below can skip it; otherwise a
                    // skipped edge would be taken again forever.
                    const Edge& e = edges[size_t(at)][next.back()++];
                    if (e.to < start)
                        continue;
                    // Worked out afresh for each edge, from the new condition and all those on the
                    // path, because going back drops conditions and their demands with them. If
                    // the path already needs material 2, an edge that needs 3 is refused here,
                    // since no further step could make the two hold together.
                    int material = -1;
                    bool together = CanHoldOnEntry(*e.condition, material);
                    for (const TutorialCondition* c : used)
                        together = together && CanHoldOnEntry(*c, material);
                    if (!together)
                        continue;
                    // The path A, B with an edge back to A gives "cycle A -> B -> A", and a step
                    // that leads to itself gives "cycle A -> A". The path stays as it is, so other
                    // edges of the last step are still tried. Two conditions between the same
                    // steps are two edges and give a line each.
                    if (e.to == start)
                    {
                        std::string line = "cycle";
                        for (int k : path)
                            line += " " + steps[size_t(k)].name + " ->";
                        out.push_back(line + " " + steps[size_t(start)].name);
                        continue;
                    }
                    // Going on to a step already on the path would run round forever. The cycle it
                    // closes does not pass through the start, and belongs to the search from its
                    // own lowest step.
                    if (std::find(path.begin(), path.end(), e.to) != path.end())
                        continue;
                    // All three grow together, which keeps the lengths that going back relies on.
                    used.push_back(e.condition);
                    path.push_back(e.to);
                    next.push_back(0);
                }
            }
        }

        int TutorialUsage()
        {
            std::fprintf(stderr, "usage: qovtool tutorial --data DIR --pack F --level N [--profile P]\n");
            return 2;
        }
    }

    int CmdTutorial(int argc, char** argv)
    {
        const char* data = nullptr;
        const char* pack = nullptr;
        const char* name = nullptr;
        const char* profile = "";
        for (int i = 1; i < argc; ++i)
        {
            const bool hasValue = i + 1 < argc;
            if (!std::strcmp(argv[i], "--data") && hasValue)
                data = argv[++i];
            else if (!std::strcmp(argv[i], "--pack") && hasValue)
                pack = argv[++i];
            else if (!std::strcmp(argv[i], "--level") && hasValue)
                name = argv[++i];
            else if (!std::strcmp(argv[i], "--profile") && hasValue)
                profile = argv[++i];
            else
                return TutorialUsage();
        }
        // The profile is the only option that may be left out; it then stays empty.
        if (!data || !pack || !name)
            return TutorialUsage();
        // Checked before the names reach the calls that look for files. An empty profile means
        // none was given and skips the check.
        if (!Trellan::Level::IsSafeDataName(pack) || !Trellan::Level::IsSafeDataName(name) ||
            (*profile && !Trellan::Level::IsSafeDataName(profile)))
            return Fail(name, "pack, level and profile names stay inside the data folder");
        std::string folder;
        if (!DataFolderOf(data, folder))
            return Fail(data, "no such data folder");
        // Set first, because the profile lookup and the level file below both go through "Data".
        Qov::File::SetSubst("Data", folder.c_str(), true);
        // "bob" is the profile whose folder is "Bob", as in the game.
        const std::string profileFolder = *profile ? Trellan::ExistingProfileName("Data", profile) : std::string();
        // Points into profileFolder from now on, so that string must live as long as the profile
        // is used.
        profile = profileFolder.c_str();

        Qov::ConfigNode tree;
        Qov::PooledString path;
        std::string error;
        if (!Trellan::Level::ReadLevelFile(profile, pack, name, tree, path, &error))
        {
            std::fprintf(stderr, "qovtool: %s\n", Printable(error.c_str()).c_str());
            return 1;
        }
        const Qov::ConfigNode* section = Trellan::FindKey(tree, "Tutorial");
        // Null when either the section or the script in it is absent. The list of steps then stays
        // empty and the end of the method reports that there is no lesson.
        const Qov::ConfigNode* script = section ? Trellan::FindKey(*section, "Script") : nullptr;

        std::vector<Step> steps;
        bool truncated = false;
        if (script)
        {
            // Made once before the loop, so that node names can be compared by their handles
            // instead of by text.
            const Qov::PooledString nodeKey("Node"), conditionKey("Condition"), setKey("ConditionSet"),
                arrow3Key("Arrow3D"), arrow2Key("Arrow2D");
            for (const Qov::ConfigNode* node : script->Children())
            {
                if (node->GetName() != nodeKey.Handle())
                    continue;
                Step step{Text(node->ToString()), {}};
                std::printf("step %s\n", step.name.c_str());
                std::printf("  text \"%s\"\n  note \"%s\"\n", StringKey(*node, "Text").c_str(), StringKey(*node, "Note").c_str());
                // Starts at the game's own default, for a step that gives no delay.
                float delay = Trellan::Tutorial::kDefaultVoiceDelay;
                Trellan::ReadFloat(*node, "VoiceDelay", delay);
                std::printf("  voice \"%s\" delay %g\n", StringKey(*node, "Voice").c_str(), double(delay));
                for (const Qov::ConfigNode* child : node->Children())
                {
                    if (child->GetName() == arrow3Key.Handle())
                    {
                        Qov::Vector3 from, to;
                        Trellan::ReadVector(*child, "Position", from);
                        Trellan::ReadVector(*child, "PointAt", to);
                        std::printf("  arrow3d %s -> %s\n", Vec(from).c_str(), Vec(to).c_str());
                    }
                    else if (child->GetName() == arrow2Key.Handle())
                        std::printf("  arrow2d \"%s\"\n", StringKey(*child, "Position").c_str());
                }
                // Conditions first, then sets, as the game reads them.
                for (const Qov::PooledString* key : {&conditionKey, &setKey})
                    for (const Qov::ConfigNode* child : node->Children())
                        if (child->GetName() == key->Handle())
                            step.conditions.push_back(
                                Trellan::Tutorial::ReadCondition(*child, key == &setKey, 0, truncated));
                // Printed only after both passes, so the lines have the order in which the
                // conditions are stored.
                for (const TutorialCondition& c : step.conditions)
                    PrintCondition(c, 1);
                // The step is not used after the move. No edge points into the list yet, so it may
                // still grow.
                steps.push_back(std::move(step));
            }
        }
        // Printed once for the whole lesson, after its steps, however many sets were cut short.
        if (truncated)
            std::printf("warning: condition sets nest deeper than %d; the deeper ones never hold\n",
                        Trellan::Tutorial::kMaxSetDepth);

        // The graph of "Next" names: a name without a step ends the lesson; the first step of a name is the one
        // the game enters.
        auto find = [&steps](const std::string& n) {
            // Takes the first match, so of two steps with one name only the earlier can be
            // reached; -1 means no step has the name.
            for (size_t k = 0; k < steps.size(); ++k)
                if (steps[k].name == n)
                    return int(k);
            return -1;
        };
        // One list for each step, under the same index as in steps.
        std::vector<std::vector<Edge>> edges(steps.size());
        for (size_t k = 0; k < steps.size(); ++k)
            for (const TutorialCondition& c : steps[k].conditions)
            {
                // With steps Start, Place and Place, both edges to "Place" and the lookup of the
                // name give index 1, so the step at 2 gets no edges: the game never enters it. Its
                // names that lead nowhere are still listed as ends.
                const int to = find(Text(c.next));
                if (to < 0)
                    std::printf("end %s -> %s\n", steps[k].name.c_str(), Text(c.next).c_str());
                else if (find(steps[k].name) == int(k))
                    edges[k].push_back({to, &c});
            }
        std::vector<std::string> cycles;
        FindCycles(edges, steps, cycles);
        for (const std::string& line : cycles)
            std::printf("%s\n", line.c_str());
        // Tested last, so that the steps, ends and cycles are printed even for a lesson that
        // cannot begin. Ends and cycles are findings to read and do not change the exit status;
        // only a missing "Start" does.
        if (find("Start") < 0)
        {
            // Names the level file that was read, or the level as it was typed when no path came
            // back.
            std::fprintf(stderr, "qovtool: %s: %s\n", Printable(path.IsNull() ? name : path.Text()).c_str(),
                         script ? "the lesson has no \"Start\" step" : "the level has no lesson");
            return 1;
        }
        return 0;
    }
}
