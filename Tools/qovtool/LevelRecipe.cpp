// Reading the site recipe of the pack levels: every fault names the file and line it is on.
#include "LevelRecipe.h"

#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Config/ConfigWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

namespace QovTool
{
    // Turns the text of a recipe file into LevelRecipe blocks, and a block's lesson into script
    // text and a list of steps. ParseLevelRecipes splits a line into a Line, picks a branch by its
    // first word and fills the level that is open; Design reads one construction step, and Check
    // tests the whole block when "end" closes it. The helpers report bad input by throwing Fault,
    // which ParseLevelRecipes catches and turns into its error text. ReadLesson runs on a recipe
    // already parsed, since it needs the lesson, place and number stored there.
    const char* const kMaterialNames[kMaterialCount] = {"iron", "steel", "cable", "suspension", "heavysteel", "hydraulics"};

    namespace
    {
        // The names a "vehicle" line accepts. The fault text for an unknown vehicle lists them by
        // hand, so a new entry here needs a change there too.
        const VehicleKind kVehicleKinds[] = {
            {"train", 0, false}, {"sedan", 16, false}, {"lorry", 17, false}, {"hauler", 18, false}, {"boat", 32, true},
        };
        // The position is the pack's number, from which Code and UId are built: reordering the
        // names changes the identity of existing levels.
        const char* const kPacks[] = {"Tutorial", "Easy", "Medium", "Hard", "Complex"};
        // Parallel to kMaterialNames: a letter and its name share an index, and Design tests some
        // of these indices as plain numbers.
        const char* const kLetters[kMaterialCount] = {"I", "S", "C", "SC", "H", "Y"};

        // Carries only the message. The thrower does not know its place in the file; the catch in
        // ParseLevelRecipes puts the file and line in front.
        struct Fault
        {
            std::string what;
        };

        // One recipe line split at white space. Word 0 is the setting's name, so the values start
        // at index 1.
        struct Line
        {
            std::vector<std::string> words;
            std::string rest; // the text after the first word
            size_t at = 1;

            // Checked access: a missing value becomes a Fault instead of a read past the end, so
            // callers may ask for a value before they have tested the word count.
            const std::string& Word(size_t i) const
            {
                if (i >= words.size())
                    throw Fault{"\"" + words[0] + "\" needs more values"};
                return words[i];
            }

            float Number(size_t i) const
            {
                const std::string& w = Word(i);
                char* end = nullptr;
                const double v = std::strtod(w.c_str(), &end);
                // Refuses a word with no number in it, one with text left over ("12m"), infinities
                // and NaN, and sizes above 100000. The bound also keeps the conversion to int in
                // Whole within range.
                if (end == w.c_str() || *end || !std::isfinite(v) || std::fabs(v) > 1.0e5)
                    throw Fault{"\"" + w + "\" is not a number"};
                return float(v);
            }

            int Whole(size_t i, int least, int most) const
            {
                const float v = Number(i);
                // Both limits are allowed values. "4.0" passes as 4, because the test is on the
                // value and not on how it is written.
                if (v != std::floor(v) || v < float(least) || v > float(most))
                    throw Fault{"\"" + Word(i) + "\" is not a whole number from " + std::to_string(least) + " to " +
                                std::to_string(most)};
                return int(v);
            }

            void Count(size_t least, size_t most) const
            {
                // The limits count values without the setting's name, hence the + 1: Count(2, 2)
                // wants three words.
                if (words.size() < least + 1 || words.size() > most + 1)
                    throw Fault{"\"" + words[0] + "\" takes " +
                                (least == most ? std::to_string(least) : std::to_string(least) + " to " + std::to_string(most)) +
                                " values"};
            }
        };

        int Material(const std::string& letter)
        {
            // Compares the whole word, so "S" and "SC" stay apart, and case matters. The index
            // returned is the material's number throughout the recipe.
            for (int m = 0; m < kMaterialCount; ++m)
                if (letter == kLetters[m])
                    return m;
            throw Fault{"\"" + letter + "\" is not a material (I, S, C, SC, H or Y)"};
        }

        std::string Unquoted(std::string s)
        {
            // Takes off one pair of outer quotes; a text without quotes is taken as it stands. A
            // quote on one side only is left in and then refused by the loop below.
            if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
                s = s.substr(1, s.size() - 2);
            for (char c : s)
                if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
                    throw Fault{"a text holds a quote, a backslash or a character outside printable ASCII"};
            return s;
        }

        // Reads a "design" line: word 1 is the kind, word 2 the material, and what follows depends
        // on the kind. Surplus words are refused in each branch, either by an exact word count or
        // by the range helper.
        DesignStep Design(const Line& l)
        {
            DesignStep s;
            s.kind = l.Word(1);
            // A joint is a point the load test parts and joins again, not a member: it has no material.
            if (s.kind == "joint")
            {
                if (l.words.size() != 4)
                    throw Fault{"\"design joint\" takes an x, z pair"};
                s.x0 = l.Number(2), s.z0 = l.Number(3);
                return s;
            }
            s.material = Material(l.Word(2));
            // The optional x range at the end of a step; at is the index where it would start.
            // "design deck S 4 0 40" has six words and at is 4, so 4 + 2 matches and x runs from 0
            // to 40. With four words there is no range and hasRange is left alone; other lengths
            // are a fault.
            auto range = [&](size_t at) {
                if (l.words.size() == at + 2)
                {
                    s.hasRange = true;
                    s.x0 = l.Number(at);
                    s.x1 = l.Number(at + 1);
                    if (!(s.x0 < s.x1))
                        throw Fault{"a range runs from the lesser x to the greater"};
                }
                else if (l.words.size() != at)
                    throw Fault{"\"design " + s.kind + "\" has a range of two x values or none"};
            };
            if (s.kind == "deck")
            {
                s.count = l.Whole(3, 1, 64);
                range(4);
            }
            else if (s.kind == "pratt" || s.kind == "warren")
            {
                // A pratt needs at least 2 here, where a warren may have 1.
                s.count = l.Whole(3, s.kind == "pratt" ? 2 : 1, 64);
                s.height = l.Number(4);
                range(5);
            }
            else if (s.kind == "kingpost")
            {
                s.height = l.Number(3);
                range(4);
            }
            else if (s.kind == "member")
            {
                // The flag is set only for exactly eight words ending in "braced". With another
                // eighth word it stays false, so the next test expects seven words and refuses the
                // line.
                s.braced = l.words.size() == 8 && l.words[7] == "braced";
                if (l.words.size() != (s.braced ? 8u : 7u))
                    throw Fault{"\"design member\" takes a material, two x, z pairs and \"braced\" or nothing"};
                // The editor braces neither cables nor rams.
                if (s.braced && (s.material == 2 || s.material == 3 || s.material == 5))
                    throw Fault{"a cable or a hydraulic is not braced"};
                s.x0 = l.Number(3), s.z0 = l.Number(4), s.x1 = l.Number(5), s.z1 = l.Number(6);
            }
            else if (s.kind == "curve")
            {
                if (l.words.size() != 9)
                    throw Fault{"\"design curve\" takes a material, two x, z pairs, the middle height and a count"};
                s.x0 = l.Number(3), s.z0 = l.Number(4), s.x1 = l.Number(5), s.z1 = l.Number(6);
                s.height = l.Number(7);
                s.count = l.Whole(8, 2, 64);
                // Strict, so a curve with both ends at the same x is refused as well.
                if (!(s.x0 < s.x1))
                    throw Fault{"a curve runs from the lesser x to the greater"};
            }
            else if (s.kind == "hangers")
            {
                if (l.words.size() != 3)
                    throw Fault{"\"design hangers\" takes a material"};
            }
            else
                throw Fault{"\"" + s.kind + "\" is not a design step (deck, pratt, warren, kingpost, member, curve, hangers, joint)"};
            return s;
        }

        // The tests that need the whole block. Settings may come in any order, so a vehicle line
        // can stand before the "phases" line it refers to; these checks therefore wait for "end",
        // and their faults carry that line's number.
        void Check(const LevelRecipe& r)
        {
            if (PackNumber(r.pack) < 0)
                throw Fault{"the pack \"" + r.pack + "\" is not Tutorial, Easy, Medium, Hard or Complex"};
            if (r.title.empty() || r.description.empty())
                throw Fault{"the level has no title or no description"};
            // The gap moves in steps of 10: 40 passes, 45 leaves a remainder of 5 and is refused.
            // Writing the lower limit as a negated comparison refuses a NaN too.
            if (!(r.gap >= 10.0f) || std::fmod(r.gap, 10.0f) != 0.0f || r.gap > 400.0f)
                throw Fault{"the gap is not a multiple of 10 from 10 to 400"};
            if (!(r.floor < 0.0f))
                throw Fault{"the floor lies below the road, at a negative height"};
            if (r.anchors.empty() || r.phases.empty() || r.vehicles.empty() || r.design.empty() || !(r.budgetFactor >= 1.0f))
                throw Fault{"the level needs anchors, phases, vehicles, a design and a budget factor of 1 or more"};
            for (const VehicleEntry& v : r.vehicles)
                if (v.phase >= int(r.phases.size()) || r.phases[v.phase] != 0)
                    throw Fault{"a vehicle's phase " + std::to_string(v.phase) + " is not a vehicle phase"};
            for (const QuakeEntry& q : r.quakes)
                if (q.phase >= int(r.phases.size()))
                    throw Fault{"an earthquake's phase " + std::to_string(q.phase) + " is not one of the level's"};
        }
    }

    // The result points into the constant table, so it stays valid and is not the caller's to
    // free; null means the name is unknown.
    const VehicleKind* FindVehicleKind(const std::string& name)
    {
        for (const VehicleKind& k : kVehicleKinds)
            if (name == k.name)
                return &k;
        return nullptr;
    }

    // The pack's place in kPacks, 0 to 4, or -1 for an unknown name, which the parser and Check
    // use as their test.
    int PackNumber(const std::string& pack)
    {
        for (int i = 0; i < 5; ++i)
            if (pack == kPacks[i])
                return i;
        return -1;
    }

    // Each pack has its own hundred: Medium is pack 2, so its level 3 is 203. The parser keeps
    // number within 1 to 8, so levels of different packs cannot share a code.
    int LevelRecipe::Code() const { return PackNumber(pack) * 100 + number; }

    std::string LevelRecipe::UId() const
    {
        char text[48];
        // The code fills the last four hexadecimal digits: 203 is CB, so the text ends in 00CB.
        // The result has 36 characters and fits the buffer with its terminator.
        std::snprintf(text, sizeof text, "54524C4E-0000-0000-0000-00000000%04X", unsigned(Code()));
        return text;
    }

    // Parses the stored lesson as configuration text, collects its steps, fills in missing voices
    // and writes the tree back as the script. Without a lesson it succeeds with both results
    // empty. On failure the script is empty, but steps may hold those read before the fault.
    bool ReadLesson(const LevelRecipe& r, std::string& script, std::vector<LessonStep>& steps, std::string& error)
    {
        script.clear();
        steps.clear();
        if (!r.hasLesson)
            return true;
        // The recipe holds only the body of the script, so the version line and the Script block
        // are put around it here. Each lesson line already ends in a newline, so the closing brace
        // starts a line of its own.
        const std::string file = "version 1.0\nScript\n{\n" + r.lesson + "}\n";
        Qov::ConfigParser parser;
        if (parser.LoadFromMemory(file.data(), file.size(), r.where.c_str()) != Qov::ConfigParser::kLoaded)
        {
            error = r.where + ": the lesson does not read: " + parser.GetErrorText();
            return false;
        }
        const Qov::PooledString scriptKey("Script"), nodeKey("Node"), voiceKey("Voice"), textKey("Text"),
            noteKey("Note");
        Qov::ConfigNode* root = parser.GetRoot()->FindChild(scriptKey.Handle());
        auto text = [](const Qov::ConfigNode* node, const Qov::PooledString& key) {
            Qov::PooledString value("");
            node->FindChild(key.Handle())->GetString(value);
            return std::string(value.IsNull() ? "" : value.Text());
        };
        for (int i = 0; i < root->CountAllChildren(); ++i)
        {
            Qov::ConfigNode* node = root->GetChild(i);
            // Other entries of the script are not steps, but they stay in the tree and so are
            // written out with it.
            if (node->GetName() != nodeKey.Handle() || node->GetKind() != Qov::ConfigValueKind::String)
                continue;
            LessonStep step;
            const Qov::PooledString name = node->ToString();
            step.name = name.IsNull() ? "" : name.Text();
            step.text = text(node, textKey);
            step.note = text(node, noteKey);
            const Qov::ConfigNode* own = node->FindChild(voiceKey.Handle());
            // Tells a voice written in the recipe from one made up below; it must be read before
            // the branch that adds a Voice to the node.
            step.ownVoice = !own->IsEmpty();
            if (step.ownVoice)
                step.voice = text(node, voiceKey);
            else
            {
                // The step's name becomes part of the voice's file name, so only plain characters
                // are accepted. An empty name is refused explicitly, because all_of is true for an
                // empty text.
                const bool plain = !step.name.empty() && std::all_of(step.name.begin(), step.name.end(), [](char c) {
                    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-';
                });
                if (!plain)
                {
                    error = r.where + ": the step \"" + step.name +
                            "\" cannot name its voice's file (letters, digits, \"_\" and \"-\"): give it a \"Voice\"";
                    return false;
                }
                step.voice = "Tut" + std::to_string(r.number) + "_" + step.name;
                // The made-up voice, "Tut2_intro" for step "intro" of level 2, also goes into the
                // tree, so the script written below names the same voice as the step does.
                node->AddChild(voiceKey.Handle())->SetString(Qov::PooledString(step.voice.c_str()).Handle());
            }
            steps.push_back(step);
        }
        Qov::ConfigWriter writer;
        root->WriteText(writer, 0);
        script = writer.Text();
        // Carriage returns are dropped, so the script has bare newlines whatever line ends the
        // writer uses.
        script.erase(std::remove(script.begin(), script.end(), '\r'), script.end());
        script += "\n";
        return true;
    }

    // Appends the levels of one file to out, without clearing it first. It stops at the first
    // fault and returns false; out then still holds the levels read so far, the unfinished one
    // included, so a caller must not use it after a failure.
    bool ParseLevelRecipes(const std::string& file, const std::string& text, std::vector<LevelRecipe>& out,
                           std::string& error)
    {
        std::istringstream in(text);
        std::string raw;
        int number = 0;
        // Points into out. It stays valid because a level is added only while none is open, so the
        // vector cannot move its elements while the pointer is in use.
        LevelRecipe* open = nullptr;
        std::set<std::string> names;
        try
        {
            for (; std::getline(in, raw); )
            {
                // Counts physical lines, blank ones and comments too, so that the number in a
                // fault matches what an editor shows. The lesson loop below must count its own
                // lines for the same reason.
                ++number;
                if (!raw.empty() && raw.back() == '\r')
                    raw.pop_back();
                Line l;
                std::istringstream words(raw);
                for (std::string w; words >> w;)
                    l.words.push_back(w);
                // A comment may be indented, but it takes a whole line: a "#" after a setting is
                // just another word.
                if (l.words.empty() || l.words[0][0] == '#')
                    continue;
                const size_t start = raw.find(l.words[0]) + l.words[0].size();
                l.rest = raw.substr(start);
                // With nothing after the first word the search gives npos and the erase empties
                // the text. Blanks at the end of the line stay, so a closing quote has to be the
                // line's last character.
                l.rest.erase(0, l.rest.find_first_not_of(" \t"));
                const std::string& key = l.words[0];
                if (key == "level")
                {
                    if (open)
                        throw Fault{"a new level starts before \"end\" closed " + open->Name()};
                    l.Count(2, 2);
                    out.emplace_back();
                    open = &out.back();
                    open->where = file + ":" + std::to_string(number);
                    open->pack = l.Word(1);
                    open->number = l.Whole(2, 1, 8);
                    if (PackNumber(open->pack) < 0)
                        throw Fault{"the pack \"" + open->pack + "\" is not Tutorial, Easy, Medium, Hard or Complex"};
                    // The set lives for one call, so a repeated level is noticed within a file
                    // only.
                    if (!names.insert(open->Name()).second)
                        throw Fault{open->Name() + " is described twice"};
                    continue;
                }
                if (!open)
                    throw Fault{"\"" + key + "\" stands outside a level block"};
                LevelRecipe& r = *open;
                if (key == "end")
                {
                    l.Count(0, 0);
                    Check(r);
                    open = nullptr;
                }
                else if (key == "title")
                    r.title = Unquoted(l.rest);
                else if (key == "description")
                    r.description = Unquoted(l.rest);
                else if (key == "gap" || key == "floor" || key == "water" || key == "current" || key == "wind" || key == "budget")
                {
                    l.Count(1, 1);
                    const float v = l.Number(1);
                    (key == "gap" ? r.gap : key == "floor" ? r.floor : key == "water" ? r.water
                                        : key == "current" ? r.current : key == "wind" ? r.wind : r.budgetFactor) = v;
                    // A flag of its own, since the height alone, 0 for example, would not tell
                    // whether the recipe asked for water.
                    if (key == "water")
                        r.hasWater = true;
                }
                else if (key == "anchors")
                {
                    // The setting's name and the pairs make an odd number of words: "anchors 0 0
                    // 40 0" has five. Several such lines add up.
                    if (l.words.size() < 3 || l.words.size() % 2 == 0)
                        throw Fault{"\"anchors\" takes x, z pairs"};
                    for (size_t i = 1; i + 1 < l.words.size(); i += 2)
                        r.anchors.push_back({l.Number(i), l.Number(i + 1)});
                }
                else if (key == "rock")
                {
                    l.Count(3, 3);
                    r.rocks.push_back({l.Number(1), l.Number(2), l.Number(3)});
                    if (!(r.rocks.back().radius > 0.0f))
                        throw Fault{"a rock's radius is above 0"};
                }
                else if (key == "sky")
                {
                    l.Count(2, 2);
                    r.sky = Unquoted(l.Word(1));
                    r.dayTime = l.Number(2);
                    if (r.dayTime < 0.0f || r.dayTime > 1.0f)
                        throw Fault{"the day time lies from 0 to 1"};
                }
                else if (key == "phases")
                {
                    l.Count(1, 16);
                    // A later "phases" line replaces an earlier one, while anchors, rocks, quakes
                    // and vehicles accumulate.
                    r.phases.clear();
                    for (size_t i = 1; i < l.words.size(); ++i)
                        r.phases.push_back(l.Whole(i, 0, 3));
                }
                else if (key == "quake")
                {
                    l.Count(3, 3);
                    r.quakes.push_back({l.Whole(1, 0, 15), l.Whole(2, 1, 7), l.Number(3)});
                    if (!(r.quakes.back().duration > 0.0f))
                        throw Fault{"an earthquake lasts longer than 0 seconds"};
                }
                else if (key == "vehicle")
                {
                    VehicleEntry v{l.Whole(1, 0, 15), l.Word(2), 1, 0};
                    if (!FindVehicleKind(v.kind))
                        throw Fault{"\"" + v.kind + "\" is not a vehicle (train, sedan, lorry, hauler, boat)"};
                    size_t at = 3;
                    // The count is optional and stays 1 when the line ends or goes straight on to
                    // "wagons". In "vehicle 0 train 2 wagons 3" word 3 gives two trains and at
                    // moves on to 4.
                    if (at < l.words.size() && l.words[at] != "wagons")
                        v.count = l.Whole(at++, 1, 8);
                    if (at < l.words.size())
                    {
                        // In the same example at + 2 is 6, the number of words, so the 3 is the
                        // last word and becomes the wagons.
                        if (l.words[at] != "wagons" || v.kind != "train" || at + 2 != l.words.size())
                            throw Fault{"only a train takes \"wagons N\", at the end of the line"};
                        v.wagons = l.Whole(at + 1, 1, 8);
                    }
                    r.vehicles.push_back(v);
                }
                else if (key == "materials")
                {
                    l.Count(1, kMaterialCount);
                    for (size_t i = 1; i < l.words.size(); ++i)
                        r.offered |= 1 << Material(l.words[i]);
                }
                else if (key == "cross")
                {
                    l.Count(1, 1);
                    r.crossMaterial = Material(l.Word(1));
                }
                else if (key == "brace")
                {
                    l.Count(0, 0);
                    r.brace = true;
                }
                else if (key == "design")
                    r.design.push_back(Design(l));
                else if (key == "lesson")
                {
                    l.Count(0, 0);
                    if (r.hasLesson)
                        throw Fault{r.Name() + " has a second lesson"};
                    r.hasLesson = true;
                    bool closed = false;
                    // Takes lines from the same stream until "endlesson", so the outer loop goes
                    // on after it. Testing closed first keeps the line behind "endlesson" from
                    // being swallowed. Lesson lines are kept as written, with their indentation
                    // and any "#" lines.
                    while (!closed && std::getline(in, raw))
                    {
                        ++number;
                        if (!raw.empty() && raw.back() == '\r')
                            raw.pop_back();
                        const size_t first = raw.find_first_not_of(" \t");
                        // The word may be indented, but nothing may follow it, not even a blank;
                        // otherwise the line counts as part of the lesson.
                        closed = first != std::string::npos && raw.compare(first, std::string::npos, "endlesson") == 0;
                        if (!closed)
                            r.lesson += raw + "\n";
                    }
                    if (!closed)
                        throw Fault{"the lesson of " + r.Name() + " has no \"endlesson\""};
                }
                else
                    throw Fault{"\"" + key + "\" is not a recipe setting"};
            }
            // The text ended inside a block. Such a level never went through Check, so it must not
            // be accepted.
            if (open)
                throw Fault{open->Name() + " has no \"end\""};
        }
        catch (const Fault& f)
        {
            // The number is that of the last line read, which for a missing "end" or "endlesson"
            // is the last line of the file.
            error = file + ":" + std::to_string(number) + ": " + f.what;
            return false;
        }
        if (out.empty())
        {
            error = file + ": no level blocks";
            return false;
        }
        return true;
    }
}
