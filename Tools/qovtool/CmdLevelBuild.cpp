// qovtool level build: writes the pack levels of a site recipe (level text, landscape, fly-throughs) and, on
// request, each level's reference design as a complete level file. Budgets and material limits come from the
// reference designs, so a level's stock always admits the design it was tuned with.
#include "Commands.h"
#include "LevelRecipe.h"
#include "ToolFiles.h"

#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Math/Vector3.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace QovTool
{
    namespace
    {
        using Qov::Vector3;

        constexpr float kPi = 3.14159265358979f;
        // The second truss stands this far along +y from the first; the road runs between them.
        constexpr float kTwin = 10.0f;
        constexpr float kLane = 5.0f;

        // A number with at most `digits` decimals. Keep a decimal point (an all-integer array is read as integers)
        // but drop needless zeros.
        std::string Fixed(float v, int digits)
        {
            char text[48];
            std::snprintf(text, sizeof text, "%.*f", digits, double(v));
            std::string s = text;
            while (s.size() > 3 && s.back() == '0' && s[s.size() - 2] != '.')
                s.pop_back();
            return s == "-0.0" ? "0.0" : s;
        }

        std::string Num(float v) { return Fixed(v, 2); }

        std::string Vec(float x, float y, float z) { return Num(x) + ", " + Num(y) + ", " + Num(z); }

        // ---- the reference design: a plane truss doubled into the twin truss, with cross members

        struct DesignPoint
        {
            float x, z;
            bool anchor;
            bool joint = false;
        };

        struct DesignLink
        {
            int a, b;     // indices into the plane's points
            int material; // 0..5
            bool deck;
            bool braced = false;
        };

        struct Plane
        {
            std::vector<DesignPoint> points;
            std::vector<DesignLink> links;
            std::vector<int> deckRow;     // points of the deck, by x
            std::vector<int> curvePoints; // interior points of curves, for hangers

            int Point(float x, float z)
            {
                for (size_t i = 0; i < points.size(); ++i)
                    if (std::fabs(points[i].x - x) < 0.01f && std::fabs(points[i].z - z) < 0.01f)
                        return int(i);
                points.push_back({x, z, false});
                return int(points.size() - 1);
            }

            void Link(int a, int b, int material, bool deck = false, bool braced = false)
            {
                if (a == b)
                    return;
                for (const DesignLink& l : links)
                    if ((l.a == a && l.b == b) || (l.a == b && l.b == a))
                        return;
                links.push_back({a, b, material, deck, braced});
            }

            int DeckAt(float x) const
            {
                for (int i : deckRow)
                    if (std::fabs(points[i].x - x) < 0.01f)
                        return i;
                return -1;
            }
        };

        // Node positions of an N-bay span from x0 to x1.
        float Bay(float x0, float x1, int n, int i) { return x0 + (x1 - x0) * float(i) / float(n); }

        void ApplyDesign(const LevelRecipe& r, const DesignStep& s, Plane& p)
        {
            const float half = r.gap * 0.5f;
            const float x0 = s.hasRange ? s.x0 : -half, x1 = s.hasRange ? s.x1 : half;
            if (s.kind == "deck")
            {
                int previous = -1;
                for (int i = 0; i <= s.count; ++i)
                {
                    int k = p.Point(Bay(x0, x1, s.count, i), 0.0f);
                    if (std::find(p.deckRow.begin(), p.deckRow.end(), k) == p.deckRow.end())
                        p.deckRow.push_back(k);
                    if (previous >= 0)
                        p.Link(previous, k, s.material, true);
                    previous = k;
                }
            }
            else if (s.kind == "pratt")
            {
                const int n = s.count;
                std::vector<int> bottom, top;
                for (int i = 0; i <= n; ++i)
                    bottom.push_back(p.Point(Bay(x0, x1, n, i), 0.0f));
                for (int i = 0; i <= n; ++i)
                    top.push_back(i == 0 || i == n ? -1 : p.Point(Bay(x0, x1, n, i), s.height));
                for (int i = 1; i < n; ++i)
                {
                    p.Link(bottom[i], top[i], s.material);
                    if (i + 1 < n)
                        p.Link(top[i], top[i + 1], s.material);
                }
                p.Link(bottom[0], top[1], s.material);
                p.Link(top[n - 1], bottom[n], s.material);
                // Diagonals fall toward the middle, so under a load they pull.
                for (int i = 1; i + 1 < n; ++i)
                {
                    if (2 * (i + 1) <= n)
                        p.Link(top[i], bottom[i + 1], s.material);
                    if (2 * i >= n)
                        p.Link(bottom[i], top[i + 1], s.material);
                }
            }
            else if (s.kind == "warren")
            {
                const int n = s.count;
                int previousTop = -1;
                for (int i = 0; i < n; ++i)
                {
                    int a = p.Point(Bay(x0, x1, n, i), 0.0f), b = p.Point(Bay(x0, x1, n, i + 1), 0.0f);
                    int t = p.Point((Bay(x0, x1, n, i) + Bay(x0, x1, n, i + 1)) * 0.5f, s.height);
                    p.Link(a, t, s.material);
                    p.Link(t, b, s.material);
                    if (previousTop >= 0)
                        p.Link(previousTop, t, s.material);
                    previousTop = t;
                }
            }
            else if (s.kind == "kingpost")
            {
                int a = p.Point(x0, 0.0f), b = p.Point(x1, 0.0f), m = p.Point((x0 + x1) * 0.5f, 0.0f);
                int t = p.Point((x0 + x1) * 0.5f, s.height);
                p.Link(a, t, s.material);
                p.Link(t, b, s.material);
                p.Link(t, m, s.material);
            }
            else if (s.kind == "member")
                p.Link(p.Point(s.x0, s.z0), p.Point(s.x1, s.z1), s.material, false, s.braced);
            else if (s.kind == "joint")
                p.points[p.Point(s.x0, s.z0)].joint = true;
            else if (s.kind == "curve")
            {
                // A parabola through both ends and the middle height, in N straight pieces.
                const float xm = (s.x0 + s.x1) * 0.5f;
                int previous = -1;
                for (int i = 0; i <= s.count; ++i)
                {
                    const float t = float(i) / float(s.count);
                    const float x = s.x0 + (s.x1 - s.x0) * t;
                    const float straight = s.z0 + (s.z1 - s.z0) * t;
                    const float u = (x - xm) / ((s.x1 - s.x0) * 0.5f);
                    const float z = straight + (s.height - (s.z0 + s.z1) * 0.5f) * (1.0f - u * u);
                    int k = p.Point(x, z);
                    if (i > 0 && i < s.count)
                        p.curvePoints.push_back(k);
                    if (previous >= 0)
                        p.Link(previous, k, s.material);
                    previous = k;
                }
            }
            else if (s.kind == "hangers")
            {
                for (int k : p.curvePoints)
                {
                    int d = p.DeckAt(p.points[k].x);
                    if (d >= 0 && d != k && std::fabs(p.points[d].z - p.points[k].z) > 0.5f)
                        p.Link(d, k, s.material);
                }
            }
        }

        struct Solution
        {
            Plane plane;
            int crossMaterial = 1;
            bool brace = false;
        };

        // ---- costs as the game reckons them: the material's cost per metre, three times over for a deck link

        struct MaterialCost
        {
            float normal = 0.0f, cross = 0.0f;
        };

        bool ReadCosts(const std::string& data, MaterialCost costs[6], std::string& error)
        {
            const std::string path = data + "/Objects/materials.object.txt";
            Qov::ConfigParser parser;
            if (parser.Load(path.c_str()) != Qov::ConfigParser::kLoaded || !parser.GetRoot())
            {
                error = path + ": the link materials do not load";
                return false;
            }
            const Qov::PooledString typeKey("Type"), linkKey("Link"), normalKey("Normal"), crossKey("Cross"),
                costKey("Cost");
            for (int m = 0; m < kMaterialCount; ++m)
            {
                const Qov::ConfigNode* link = nullptr;
                for (const Qov::ConfigNode* type : parser.GetRoot()->Children())
                    if (type->GetName() == typeKey.Handle() && type->GetKind() == Qov::ConfigValueKind::String &&
                        !std::strcmp(type->ToString().Text(), kMaterialNames[m]))
                        link = type->FindChild(linkKey.Handle());
                const Qov::ConfigNode* normal = link ? link->FindChild(normalKey.Handle()) : nullptr;
                const Qov::ConfigNode* cost = normal ? normal->FindChild(costKey.Handle()) : nullptr;
                if (!cost)
                {
                    error = path + ": \"" + kMaterialNames[m] + "\" has no cost";
                    return false;
                }
                costs[m].normal = cost->ToFloat();
                const Qov::ConfigNode* cross = link->FindChild(crossKey.Handle());
                const Qov::ConfigNode* crossCost = cross ? cross->FindChild(costKey.Handle()) : nullptr;
                costs[m].cross = crossCost ? crossCost->ToFloat() : costs[m].normal;
            }
            return true;
        }

        // ---- writing

        struct Built
        {
            std::vector<Vec3> points; // scene positions; anchors first
            std::vector<bool> anchor, joint;
            struct Link
            {
                int a, b, material;
                int kind; // 0 normal, 1 cross, 2 deck
            };
            std::vector<Link> links;
            std::vector<int> deckLinks; // indices into links
        };

        Built Double(const LevelRecipe& r, const Solution& s)
        {
            Built b;
            const Plane& p = s.plane;
            const int n = int(p.points.size());
            // The recipe's anchors come first, in its order, then the design's points; each with its twin.
            std::vector<int> order;
            for (const auto& a : r.anchors)
                for (int i = 0; i < n; ++i)
                    if (std::fabs(p.points[i].x - a.x) < 0.01f && std::fabs(p.points[i].z - a.z) < 0.01f)
                        order.push_back(i);
            const size_t anchorCount = order.size();
            for (int i = 0; i < n; ++i)
                if (std::find(order.begin(), order.end(), i) == order.end())
                    order.push_back(i);
            std::vector<int> front(n), back(n);
            for (size_t k = 0; k < order.size(); ++k)
            {
                const DesignPoint& d = p.points[order[k]];
                front[order[k]] = int(b.points.size());
                b.points.push_back({d.x, 0.0f, d.z});
                b.anchor.push_back(k < anchorCount);
                b.joint.push_back(d.joint);
                back[order[k]] = int(b.points.size());
                b.points.push_back({d.x, kTwin, d.z});
                b.anchor.push_back(k < anchorCount);
                b.joint.push_back(d.joint);
            }
            std::vector<bool> beamEnd(n, false);
            for (const DesignLink& l : p.links)
            {
                const int kind = l.deck ? 2 : 0;
                if (l.deck)
                    b.deckLinks.push_back(int(b.links.size()));
                b.links.push_back({front[l.a], front[l.b], l.material, kind});
                b.links.push_back({back[l.a], back[l.b], l.material, kind});
                if (l.material != 2 && l.material != 3)
                    beamEnd[l.a] = beamEnd[l.b] = true;
            }
            // Cross members tie each free joint above or below the road to its twin; the deck's quads tie the
            // road joints themselves.
            for (int i = 0; i < n; ++i)
            {
                const bool onDeck = std::find(p.deckRow.begin(), p.deckRow.end(), i) != p.deckRow.end();
                const bool isAnchor = b.anchor[front[i]];
                if (!onDeck && !isAnchor && beamEnd[i])
                    b.links.push_back({front[i], back[i], s.crossMaterial, 1});
            }
            for (const DesignLink& l : p.links)
            {
                const bool free = !b.anchor[front[l.a]] && !b.anchor[front[l.b]] && !l.deck &&
                                  l.material != 2 && l.material != 3;
                const bool aDeck = std::find(p.deckRow.begin(), p.deckRow.end(), l.a) != p.deckRow.end();
                const bool bDeck = std::find(p.deckRow.begin(), p.deckRow.end(), l.b) != p.deckRow.end();
                if (l.braced || (s.brace && free && !aDeck && !bDeck))
                    b.links.push_back({front[l.a], back[l.b], s.crossMaterial, 1});
                // A braced member crosses both ways: a post standing on the road turns about the road's line
                // unless something ties it to the other truss off that line.
                if (l.braced)
                    b.links.push_back({back[l.a], front[l.b], s.crossMaterial, 1});
            }
            return b;
        }

        float Cost(const Built& b, const MaterialCost costs[6])
        {
            float sum = 0.0f;
            for (const Built::Link& l : b.links)
            {
                const Vec3& p = b.points[l.a];
                const Vec3& q = b.points[l.b];
                const float length = std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z));
                const float c = length * (l.kind == 1 ? costs[l.material].cross : costs[l.material].normal);
                sum += l.kind == 2 ? c * 3.0f : c;
            }
            return sum;
        }

        bool IsTrainLevel(const LevelRecipe& r)
        {
            for (const VehicleEntry& v : r.vehicles)
                if (v.kind == "train")
                    return true;
            return false;
        }

        // The level's vehicles, each phase's queue starting beyond the gap's near edge (a boat downstream of the
        // bridge); `leads` gets where the first vehicle of each queue starts.
        std::string Objects(const LevelRecipe& r, std::vector<Vector3>& leads)
        {
            const float half = r.gap * 0.5f;
            std::string t = "\tObjects\n\t{\n";
            std::map<int, int> inPhase;
            // Per phase, the start nearest the bridge and how near: x along the road, y along the river.
            std::map<int, std::pair<Vector3, float>> cars, boats;
            auto Lead = [](std::map<int, std::pair<Vector3, float>>& queue, int phase, const Vector3& at, float near) {
                auto [it, added] = queue.try_emplace(phase, at, near);
                if (!added && near > it->second.second)
                    it->second = {at, near};
            };
            for (const VehicleEntry& v : r.vehicles)
                for (int c = 0; c < v.count; ++c)
                {
                    const VehicleKind& kind = *FindVehicleKind(v.kind);
                    t += "\t\tObject\n\t\t{\n";
                    t += "\t\t\tType = " + std::to_string(kind.id) + ";\n";
                    t += "\t\t\tPhase = " + std::to_string(v.phase) + ";\n";
                    if (kind.craft)
                    {
                        const float z = r.hasWater ? r.water : 0.0f;
                        const Vector3 at(0.0f, -90.0f - 30.0f * float(inPhase[v.phase]++), z);
                        Lead(boats, v.phase, at, at.y);
                        t += "\t\t\tPosition = " + Vec(at.x, at.y, at.z) + ";\n";
                        t += "\t\t\tOrientation = 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0;\n";
                        t += "\t\t\tWaypoint = " + Vec(0.0f, 100.0f, z) + ";\n";
                        t += "\t\t\tEndpoint = 1;\n";
                    }
                    else
                    {
                        // Trains are long: each keeps its wagons' length clear of the next vehicle.
                        const int k = inPhase[v.phase]++;
                        const float spacing = v.wagons > 0 ? 12.0f + 10.0f * float(v.wagons) : 25.0f;
                        const float start = -(half + 60.0f + spacing * float(k) + (v.wagons > 0 ? 10.0f * float(v.wagons) : 0.0f));
                        Lead(cars, v.phase, Vector3(start, kLane, 0.0f), start);
                        t += "\t\t\tPosition = " + Vec(start, kLane, 0.0f) + ";\n";
                        t += "\t\t\tOrientation = 0.0, -1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0;\n";
                        if (v.wagons > 0)
                        {
                            t += "\t\t\tCarTypes = ";
                            for (int w = 0; w < v.wagons; ++w)
                                t += std::to_string(kWagonId) + (w + 1 < v.wagons ? ", " : ";\n");
                        }
                        // A driver eases off within 40 m of a waypoint short of its last; a train doing so just past
                        // the gap leaves its wagons on the deck without the pull to climb off it. Trains keep the
                        // approach and the far waypoint only.
                        std::vector<float> waypoints = {-(half + 20.0f), half + 20.0f, half + 90.0f};
                        if (v.kind == "train")
                            waypoints.erase(waypoints.begin() + 1);
                        for (float x : waypoints)
                            t += "\t\t\tWaypoint = " + Vec(x, kLane, 0.0f) + ";\n";
                        t += "\t\t\tEndpoint = " + std::to_string(waypoints.size()) + ";\n";
                    }
                    t += "\t\t}\n";
                }
            for (const auto* queue : {&cars, &boats})
                for (const auto& lead : *queue)
                    leads.push_back(lead.second.first);
            return t + "\t}\n";
        }

        struct HomeView
        {
            Vector3 focus, position;
        };

        // The home view: the editor opens on it and a load test starts from it, so it shows where a test's action
        // is, from where each phase's vehicles start to the road beyond the gap. It looks across the gap from the
        // level's usual direction and backs off along it until those places lie well inside the picture of the
        // game's camera on a 5:4 display, the narrowest view it is given.
        HomeView FitHomeView(float gap, std::vector<Vector3> places)
        {
            places.push_back(Vector3(gap * 0.5f + 20.0f, kLane, 0.0f));
            HomeView view;
            // The wheel zooms towards the focus and the camera orbits it, so the focus is where a player turning
            // the wheel all the way in arrives: the near edge of the gap, where the road meets the first anchors
            // and the bridge begins, a metre above the nearer of the two. The nearest zoom is a few metres, which
            // frames one edge only: the middle of the action or of the gap would leave grass or empty air in the
            // picture there, and a focus between the anchors the nearer one under the picture's lower edge.
            view.focus = Vector3(-0.5f * gap, 0.0f, 1.0f);
            // The direction and distance of the level's first view, which looked at the middle of the gap.
            const Vector3 across(-0.8f * gap, -1.5f * gap - 60.0f - kLane, 0.4f * gap + 30.0f);
            const Vector3 back = across * (1.0f / across.Length());
            const Vector3 forward = -back;
            const Vector3 right = forward.Cross(Vector3(0.0f, 0.0f, 1.0f)) * (1.0f / std::hypot(forward.x, forward.y));
            const Vector3 up = right.Cross(forward);
            // The camera's frustum at its near distance: 0.195 high at 0.3.
            const float tanUp = 0.325f, tanSide = tanUp * 1.25f, inside = 0.85f;
            float distance = across.Length();
            for (; distance < 480.0f; distance += 2.0f)
            {
                const Vector3 eye = view.focus + back * distance;
                bool fits = true;
                for (const Vector3& p : places)
                {
                    const Vector3 d = p - eye;
                    const float depth = d.Dot(forward);
                    fits = fits && depth > 1.0f && std::fabs(d.Dot(right)) <= inside * tanSide * depth &&
                           std::fabs(d.Dot(up)) <= inside * tanUp * depth;
                }
                if (fits)
                    break;
            }
            view.position = view.focus + back * distance;
            return view;
        }

        std::string Header(const LevelRecipe& r, int budget, const int limits[6])
        {
            const float g = r.gap;
            std::string t = "version 1.0\n";
            t += "Level(\"" + std::to_string(r.Code()) + "\")\n{\n";
            t += "\tUId = \"" + r.UId() + "\";\n";
            t += "\tDescription = \"" + r.description + "\";\n";
            t += "\tDesigner = \"Trellan team\";\n";
            t += "\tBudget = " + std::to_string(budget) + ";\n";
            t += "\tMaxMaterials = ";
            for (int i = 0; i < kMaterialCount; ++i)
                t += std::to_string(limits[i]) + (i + 1 < kMaterialCount ? ", " : ";\n");
            if (r.hasWater)
                t += "\tWaterLevel = " + Num(r.water) + ";\n";
            else
                t += "\tWaterLevel = " + Num(r.floor - 50.0f) + ";\n";
            t += "\tWind = " + Num(r.wind) + ";\n";
            t += "\tWater = " + Num(r.current) + ";\n";
            t += "\tSky = \"" + r.sky + "\";\n";
            t += "\tDayTime = " + Num(r.dayTime) + ";\n";
            t += "\tLandscape = \"" + r.Name() + ".landscape\";\n";
            t += "\tAmbientSounds = \"Sites/" + r.Name() + "\";\n";
            std::vector<Vector3> leads;
            const std::string objects = Objects(r, leads);
            const HomeView home = FitHomeView(g, leads);
            t += "\tCameraPosition\n\t{\n";
            t += "\t\tFocus = " + Vec(home.focus.x, home.focus.y, home.focus.z) + ";\n";
            t += "\t\tPosition = " + Vec(home.position.x, home.position.y, home.position.z) + ";\n";
            t += "\t\tLimits\n\t\t{\n";
            t += "\t\t\tFocus { Min = " + Vec(std::min(-g, home.focus.x), -40.0f, r.floor - 10.0f) + "; Max = " +
                 Vec(g, 50.0f, 80.0f) + "; }\n";
            t += "\t\t\tZoom = 10.0, 500.0;\n\t\t\tPitch = -1.4, 0.2;\n\t\t\tLandDistance = 3.0;\n\t\t\tWaterDistance = 2.0;\n";
            t += "\t\t}\n\t}\n";
            // The preview looks across the gap a little below the horizon (about 12 degrees down), so that its top
            // shows the sky over the far hills and its lower half the gap, its walls and its floor or water.
            const Vec3 preview = {0.6f * g, -1.2f * g - 40.0f, 0.35f * g + 20.0f};
            const float reach = std::hypot(preview.x, preview.y - kLane);
            t += "\tPreviewPosition = " + Vec(preview.x, preview.y, preview.z) + ";\n";
            t += "\tPreviewFocus = " + Vec(0.0f, kLane, preview.z - 0.21f * reach) + ";\n";
            t += "\tPhases = ";
            for (size_t i = 0; i < r.phases.size(); ++i)
                t += std::to_string(r.phases[i]) + (i + 1 < r.phases.size() ? ", " : ";\n");
            if (!r.quakes.empty())
            {
                t += "\tPhaseModifier\n\t{\n";
                for (const QuakeEntry& q : r.quakes)
                    t += "\t\tPhase(\"" + std::to_string(q.phase) + "\") { Type = EarthQuake; Strength = " +
                         std::to_string(q.strength) + "; Duration = " + Num(q.duration) + "; }\n";
                t += "\t}\n";
            }
            t += objects;
            t += "}\n";
            return t;
        }

        // A key time of a colour track: enough digits that keys a metre apart on a deep site stay apart.
        std::string KeyTime(float t) { return Fixed(t, 4); }

        // The highest the hills beside the corridor reach (see SiteHeight).
        constexpr float kHillTop = 15.0f;

        // The ground over the site's landscape, coloured by height from the valley floor to the hill tops: sand
        // where water covers the floor (grey gravel on a dry one), bare rock up the cliffs, grass from the banks
        // up, paler and drier on the hill tops.
        std::string Ground(const LevelRecipe& r)
        {
            const float low = r.floor, high = kHillTop;
            auto at = [&](float z) { return KeyTime((z - low) / (high - low)); };
            std::vector<std::pair<std::string, const char*>> keys;
            if (r.hasWater)
            {
                keys.push_back({"0.0", "0.78, 0.7, 0.5, 1.0"});
                keys.push_back({at(std::min(r.water + 0.5f, -2.0f)), "0.8, 0.72, 0.52, 1.0"});
            }
            else
                keys.push_back({"0.0", "0.5, 0.47, 0.42, 1.0"});
            keys.push_back({at(-1.0f), "0.55, 0.5, 0.44, 1.0"});
            keys.push_back({at(0.0f), "0.32, 0.55, 0.2, 1.0"});
            keys.push_back({"1.0", "0.55, 0.6, 0.32, 1.0"});
            std::string t = "\tNode(ground)\n\t{\n\t\tHeight = " + Num(low) + ", " + Num(high) + ";\n\t\tColor\n\t\t{\n";
            for (const auto& k : keys)
                t += "\t\t\t\"" + k.first + "\" = " + k.second + ";\n";
            return t + "\t\t}\n\t}\n";
        }

        // Haze suits a site with water in its valley or a deep canyon, where the warm air stands between the walls.
        bool HasHaze(const LevelRecipe& r) { return r.hasWater || r.floor <= -40.0f; }

        // The site's ambient sounds: the wind over every site, louder in a deep canyon; birds over the banks;
        // where there is water, the river along both walls and the roar under its surface.
        std::string AmbientSounds(const LevelRecipe& r)
        {
            const float half = r.gap * 0.5f;
            const bool deep = r.floor <= -40.0f;
            std::string t = "version 1.0\n// The ambient sounds of " + r.Name() + " (\"" + r.title + "\").\nSounds\n{\n";
            t += "\tVolume = 0.8;\n";
            t += std::string("\tNode(Wind)\n\t{\n\t\tVolume\n\t\t{\n\t\t\t\"0.0\" = ") + (deep ? "0.6" : "0.35") +
                 ";\n\t\t\t\"0.5\" = " + (deep ? "1.0" : "0.7") + ";\n\t\t}\n\t}\n";
            t += "\tNode(Bird)\n\t{\n\t\tInterval = 3.0, 9.0;\n\t\tPosition\n\t\t{\n\t\t\tMin = " +
                 Vec(-half - 60.0f, -30.0f, 5.0f) + ";\n\t\t\tMax = " + Vec(half + 60.0f, 60.0f, 25.0f) + ";\n\t\t}\n\t}\n";
            if (r.hasWater)
            {
                t += "\tNode(UnderWater)\n\t{\n\t\tOverWater = 0;\n\t\tUnderWater = 1;\n\t}\n";
                t += "\tNode(River)\n\t{\n\t\tPolylines(Water)\n\t\t{\n\t\t\tAddPoints = 2;\n\t\t\tMinAngle = 40.0;\n";
                for (float side : {-1.0f, 1.0f})
                {
                    const float x = side * (half - 5.0f);
                    t += "\t\t\tPolyline = " + Vec(x, -160.0f, r.water) + ", " + Vec(x, -50.0f, r.water) + ", " +
                         Vec(x, 50.0f, r.water) + ", " + Vec(x, 160.0f, r.water) + ";\n";
                }
                t += "\t\t}\n\t}\n";
            }
            return t + "}\n";
        }

        // How far the river runs along the valley either way from the gap: a little past the landscape's edge.
        constexpr float kRiverReach = 1300.0f;

        std::string Scene(const LevelRecipe& r)
        {
            std::string t = "Scene\n{\n";
            t += Ground(r);
            for (const RockEntry& rock : r.rocks)
                t += "\tNode(boulder) { Position = " + Vec(rock.x, kLane, rock.top) + "; }\n";
            // A few props on the banks, away from the road.
            const float half = r.gap * 0.5f;
            t += "\tNode(bankpine) { Position = " + Vec(-half - 14.0f, 24.0f, 0.0f) + "; }\n";
            t += "\tNode(bankpine) { Position = " + Vec(half + 18.0f, -14.0f, 0.0f) + "; }\n";
            t += "\tNode(bankrock) { Position = " + Vec(-half - 8.0f, -12.0f, 0.0f) + "; }\n";
            t += "\tNode(bankrock) { Position = " + Vec(half + 10.0f, 22.0f, 0.0f) + "; }\n";
            t += "\tNode(bankoak) { Position = " + Vec(-half - 34.0f, 27.0f, 0.0f) + "; }\n";
            t += "\tNode(bankoak) { Position = " + Vec(half + 40.0f, -17.0f, 0.0f) + "; }\n";
            // Meadows on both banks, either side of the road (y 0 to 10) and clear of it: each strip is 60 m along
            // x and 14 m across from its corner.
            for (float x : {-half - 64.0f, half + 4.0f})
                for (float y : {-19.0f, 15.0f})
                    t += "\tNode(bankgrass) { Position = " + Vec(x, y, 0.0f) + "; }\n";
            if (HasHaze(r))
            {
                // Upright sheets 40 m wide across the valley, over the water or the canyon floor.
                const float z = r.hasWater ? r.water : r.floor;
                const int sheets = std::max(1, int(std::ceil((r.gap - 10.0f) / 40.0f)));
                for (int i = 0; i < sheets; ++i)
                    t += "\tNode(HazeBand) { Position = " +
                         Vec(40.0f * (float(i) - 0.5f * float(sheets - 1)), 45.0f, z) + "; }\n";
            }
            // The river along the gap, a little wider than the valley floor so the banks hide its edges; wound
            // up its near side first, so that no tiles reach past its far corner. Along the valley it runs past
            // the landscape's edges (1280 m either way): a river that stopped short of the view left the ground's
            // own flat water sheets to show beyond its ends, a bright band that neither ripples nor mirrors.
            if (r.hasWater)
            {
                const std::string reach = Num(kRiverReach);
                t += "\tNode(water)\n\t{\n\t\tWaterGeometry\n\t\t{\n\t\t\tPolygon = " + Num(-half - 5.0f) +
                     ", -" + reach + ", " + Num(-half - 5.0f) + ", " + reach + ", " + Num(half + 5.0f) + ", " + reach +
                     ", " + Num(half + 5.0f) + ", -" + reach + ";\n\t\t}\n\t}\n";
            }
            t += "}\n";
            return t;
        }

        std::string PointsText(const Built& b, bool anchorsOnly)
        {
            std::string t = "Points\n{\n";
            for (size_t i = 0; i < b.points.size(); ++i)
            {
                if (anchorsOnly && !b.anchor[i])
                    continue;
                // Anchors wear the editor's anchor marker: their own definition.
                t += b.anchor[i] ? "\tNode(anchor)\n\t{\n" : "\tNode(point)\n\t{\n";
                if (b.anchor[i])
                    t += "\t\tPoint = Anchor;\n";
                else if (b.joint[i])
                    t += "\t\tPoint = Joint;\n";
                t += "\t\tPosition = " + Vec(b.points[i].x, b.points[i].y, b.points[i].z) + ";\n\t}\n";
            }
            return t + "}\n";
        }

        std::string DesignText(const LevelRecipe& r, const Built& b)
        {
            std::string t = PointsText(b, false) + "Links\n{\n";
            for (const Built::Link& l : b.links)
            {
                t += std::string("\tNode(") + kMaterialNames[l.material] + ")\n\t{\n";
                t += "\t\tPart1 = " + std::to_string(l.a + 1) + ";\n\t\tPart2 = " + std::to_string(l.b + 1) + ";\n";
                if (l.kind)
                    t += std::string("\t\tLink = ") + (l.kind == 1 ? "Cross" : "Deck") + ";\n";
                t += "\t}\n";
            }
            t += "}\nDecks\n{\n";
            const char* deck = IsTrainLevel(r) ? "rail_deck" : "road_deck";
            for (int k : b.deckLinks)
                t += std::string("\tNode(") + deck + ") { Link = " + std::to_string(b.links[k].a + 1) + ", " +
                     std::to_string(b.links[k].b + 1) + "; }\n";
            return t + "}\n";
        }

        // The lesson of a tutorial level: the see-through hints of its reference design (both trusses, the
        // cross members, the road and the rams) and its script, each step with its voice. Empty for a level
        // without one.
        std::string LessonText(const LevelRecipe& r, const Built& b, std::string& error)
        {
            std::string script;
            std::vector<LessonStep> steps;
            if (!ReadLesson(r, script, steps, error) || !r.hasLesson)
                return "";
            std::string t = "Tutorial\n{\n";
            for (size_t i = 0; i < b.points.size(); ++i)
                if (b.joint[i])
                    t += "\tNode(hint_point) { Position = " + Vec(b.points[i].x, b.points[i].y, b.points[i].z) + "; }\n";
            for (const Built::Link& l : b.links)
            {
                const char* hint = l.kind == 2 ? "hint_deck" : l.material == 5 ? "hint_hydraulic" : "hint_link";
                const Vec3& p = b.points[l.a];
                const Vec3& q = b.points[l.b];
                t += std::string("\tNode(") + hint + ") { Position = " + Vec(p.x, p.y, p.z) + "; Position = " +
                     Vec(q.x, q.y, q.z) + "; }\n";
            }
            return t + script + "}\n";
        }

        // ---- the site

        // Smooth value noise in 0..1 on a 40 m lattice, the same for the same seed.
        float Lattice(int seed, int i, int j)
        {
            uint32_t h = uint32_t(seed) * 374761393u + uint32_t(i) * 668265263u + uint32_t(j) * 2147483647u;
            h = (h ^ (h >> 13)) * 1274126177u;
            return float((h ^ (h >> 16)) & 0xffff) / 65535.0f;
        }

        float Noise(int seed, float x, float y)
        {
            const float fx = x / 40.0f, fy = y / 40.0f;
            const int i = int(std::floor(fx)), j = int(std::floor(fy));
            const float u = fx - float(i), v = fy - float(j);
            const float su = u * u * (3 - 2 * u), sv = v * v * (3 - 2 * v);
            const float a = Lattice(seed, i, j), b = Lattice(seed, i + 1, j), c = Lattice(seed, i, j + 1),
                        d = Lattice(seed, i + 1, j + 1);
            return (a + (b - a) * su) + ((c + (d - c) * su) - (a + (b - a) * su)) * sv;
        }

        float SiteHeight(const LevelRecipe& r, float x, float y)
        {
            const float half = r.gap * 0.5f, ax = std::fabs(x);
            float h;
            if (ax >= half)
                h = 0.0f;
            else if (ax > half - 5.0f)
                h = r.floor * (half - ax) / 5.0f;
            else
                h = r.floor;
            for (const RockEntry& rock : r.rocks)
            {
                const float d = std::hypot(x - rock.x, y - kLane);
                if (d < rock.radius)
                    h = std::max(h, r.floor + (rock.top - r.floor) * 0.5f * (1.0f + std::cos(kPi * d / rock.radius)));
            }
            // Hills rise beside the road's corridor and beyond the banks, never inside the corridor or the gap.
            if (ax >= half)
            {
                const float outside = std::max({-20.0f - y, y - 30.0f, ax - (half + 200.0f), 0.0f});
                const float weight = std::min(outside / 40.0f, 1.0f);
                h += 15.0f * weight * Noise(r.Code(), x, y);
            }
            return h;
        }

        std::string Spline(const char* type, bool loop, const std::vector<Vec3>& points)
        {
            std::string t = std::string("version 1.0\nspline(") + type + ")\n{\n";
            if (loop)
                t += "\tloop = true;\n\ttension = 0.0;\n";
            t += "\tpoints\n\t{\n";
            for (const Vec3& p : points)
                t += "\t\tp = " + Vec(p.x, p.y, p.z) + ";\n";
            return t + "\t}\n}\n";
        }

        std::string Fly(const std::string& comment, bool loop, float speed, const std::string& path, const std::string& look)
        {
            return "version 1.0\n# " + comment + "\nFlyThrough\n{\n\tLoop = " + (loop ? "true" : "false") +
                   ";\n\tPath\n\t{\n\t\tSpeed = " + Num(speed) + ";\n\t\tSpline = \"" + path +
                   "\";\n\t\tLookAtSpline = \"" + look + "\";\n\t}\n}\n";
        }

        bool Save(const std::filesystem::path& path, const std::string& text, std::string& error)
        {
            std::error_code ec;
            std::filesystem::create_directories(path.parent_path(), ec);
            if (!SaveWhole(path.string().c_str(), Qov::kFileWrite, text, error))
            {
                error = path.string() + ": " + error;
                return false;
            }
            return true;
        }

        bool WriteLevel(const LevelRecipe& r, const std::string& data, const std::string& solutions,
                        const MaterialCost costs[6], std::string& error)
        {
            Solution s;
            for (const auto& a : r.anchors)
            {
                int k = s.plane.Point(a.x, a.z);
                s.plane.points[k].anchor = true;
            }
            s.crossMaterial = r.crossMaterial;
            s.brace = r.brace;
            for (const DesignStep& step : r.design)
                ApplyDesign(r, step, s.plane);
            // The editor's joint tool turns only a plain point into a joint, and a joint that nothing meets
            // parts nothing.
            for (size_t i = 0; i < s.plane.points.size(); ++i)
            {
                const DesignPoint& d = s.plane.points[i];
                if (!d.joint)
                    continue;
                const bool used = std::any_of(s.plane.links.begin(), s.plane.links.end(),
                                              [i](const DesignLink& l) { return l.a == int(i) || l.b == int(i); });
                if (d.anchor || !used)
                {
                    error = r.where + ": the joint at (" + Num(d.x) + ", " + Num(d.z) + ") is " +
                            (d.anchor ? "an anchor" : "no member's end");
                    return false;
                }
            }
            const Built built = Double(r, s);

            // The stock: what the reference design uses with room to spare; an offered but unused material a
            // few links to try it with.
            int counts[kMaterialCount] = {}, limits[kMaterialCount] = {};
            for (const Built::Link& l : built.links)
                ++counts[l.material];
            for (int m = 0; m < kMaterialCount; ++m)
            {
                if (counts[m] && !(r.offered & (1 << m)))
                {
                    error = r.where + ": the reference design uses " + kMaterialNames[m] + ", which the level does not offer";
                    return false;
                }
                if (r.offered & (1 << m))
                    limits[m] = counts[m] ? std::max(counts[m] + 4, int(std::ceil(1.5 * counts[m]))) : 8;
            }
            const double cost = Cost(built, costs);
            const int budget = int(std::ceil(r.budgetFactor * cost / 500.0 - 1e-9)) * 500;

            const std::filesystem::path folder = std::filesystem::path(data) / "Levels" / r.pack;
            const std::string name = r.Name(), header = Header(r, budget, limits), scene = Scene(r);
            error.clear();
            const std::string lesson = LessonText(r, built, error);
            if (!error.empty())
                return false;
            if (!Save(folder / (name + ".level"),
                      header + scene + PointsText(built, true) + "Links\n{\n}\nDecks\n{\n}\n" + lesson, error))
                return false;
            if (!solutions.empty() && !Save(std::filesystem::path(solutions) / r.pack / (name + ".level"),
                                            header + scene + DesignText(r, built) + lesson, error))
                return false;

            if (!Save(std::filesystem::path(data) / "Objects" / "Sites" / (name + ".sounds.txt"), AmbientSounds(r), error))
                return false;

            const std::string landscape = (folder / (name + ".landscape")).string();
            if (!WriteLandscape(landscape.c_str(), [&r](float x, float y) { return SiteHeight(r, x, y); }, error))
            {
                error = landscape + ": " + error;
                return false;
            }

            const float g = r.gap, radius = 1.6f * g + 60.0f, height = 0.4f * g + 30.0f;
            // The focus wanders a little around the middle of the road, one point for each of the path's.
            std::vector<Vec3> orbit, focus, sweep, sweepFocus;
            for (int i = 0; i < 8; ++i)
            {
                const float a = 2.0f * kPi * float(i) / 8.0f;
                orbit.push_back({radius * std::cos(a), kLane + radius * std::sin(a), height});
                focus.push_back({0.1f * g * std::cos(a), kLane, -5.0f + 2.0f * std::sin(a)});
            }
            for (int i = 0; i <= 3; ++i)
            {
                const float a = -kPi + kPi * float(i) / 3.0f;
                sweep.push_back({radius * std::cos(a), kLane + radius * std::sin(a), height + 30.0f * float(3 - i) / 3.0f});
                sweepFocus.push_back({0.0f, kLane, -5.0f + 5.0f * float(3 - i) / 3.0f});
            }
            return Save(folder / (name + ".orbit.spline.txt"), Spline("cardinal", true, orbit), error) &&
                   Save(folder / (name + ".focus.spline.txt"), Spline("cardinal", true, focus), error) &&
                   Save(folder / ("Title" + name + ".focus.spline.txt"), Spline("bezier", false, sweepFocus), error) &&
                   Save(folder / ("Title" + name + ".sweep.spline.txt"), Spline("bezier", false, sweep), error) &&
                   Save(folder / (name + ".fly.txt"),
                        Fly("A slow circle around the gap.", true, 12.0f, name + ".orbit.spline.txt", name + ".focus.spline.txt"), error) &&
                   Save(folder / ("Title" + name + ".fly.txt"),
                        Fly("Half a circle around the gap, sinking toward the road.", false, 20.0f,
                            "Title" + name + ".sweep.spline.txt", "Title" + name + ".focus.spline.txt"), error);
        }

        int LevelUsage()
        {
            std::fprintf(stderr, "usage: qovtool level build RECIPE --data DIR [--solutions DIR]\n");
            return 2;
        }
    }

    int CmdLevel(int argc, char** argv)
    {
        if (argc < 3 || std::strcmp(argv[1], "build"))
            return LevelUsage();
        const char* recipe = argv[2];
        std::string data, solutions;
        for (int i = 3; i < argc; ++i)
        {
            if (!std::strcmp(argv[i], "--data") && i + 1 < argc)
                data = argv[++i];
            else if (!std::strcmp(argv[i], "--solutions") && i + 1 < argc)
                solutions = argv[++i];
            else
                return LevelUsage();
        }
        if (data.empty())
            return LevelUsage();
        std::string text, error;
        if (!ReadWhole(recipe, Qov::kFileReadPlain, text, error))
            return Fail(recipe, error.c_str());
        std::vector<LevelRecipe> levels;
        if (!ParseLevelRecipes(recipe, text, levels, error))
        {
            std::fprintf(stderr, "qovtool: %s\n", Printable(error.c_str()).c_str());
            return 1;
        }
        MaterialCost costs[kMaterialCount];
        if (!ReadCosts(data, costs, error))
            return Fail(recipe, error.c_str());
        for (const LevelRecipe& r : levels)
            if (!WriteLevel(r, data, solutions, costs, error))
            {
                std::fprintf(stderr, "qovtool: %s\n", Printable(error.c_str()).c_str());
                return 1;
            }
        return 0;
    }
}
