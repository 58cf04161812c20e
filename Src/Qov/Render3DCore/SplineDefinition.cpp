/*
 * Turns a text description of a curve into a spline object in two stages. Load resolves the name,
 * reads the file and hands its tree to Parse, which fills the public fields; CreateSpline builds a
 * curve from whatever those fields hold at that moment. A failure travels as a false return with a
 * phrase in m_fault, which Load also writes to the log beside the file's name.
 */
#include "Qov/Render3DCore/SplineDefinition.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/Render3DCore/Spline.h"

#include <cmath>
#include <cstring>
#include <string>

namespace Qov
{
    namespace
    {
        LogSource* SplineLog()
        {
            LogSource* source = Log::GetSource("Spline");
            source->SetLevel(kLogWarn);
            return source;
        }

        // A child that is present but empty comes back as null, so callers treat it like a missing
        // key.
        const ConfigNode* SplineChild(const ConfigNode* node, const char* name)
        {
            const ConfigNode* child = node->FindChild(PooledString(name).Handle());
            return child && !child->IsEmpty() ? child : nullptr;
        }

        SplineKind SplineKindOf(const ConfigNode& node)
        {
            PooledString name = node.ToString();
            if (name.IsNull())
                return kSplineOther;
            name.ToLower();
            // The index found here is cast straight to SplineKind, so the order must match the
            // enum: "bezier" at index 3 gives kSplineBezier. The entries stay in lower case
            // because the name was lowered before the comparison.
            static const char* const kNames[] = {"hermite", "cardinal", "tcb", "bezier", "bspline"};
            for (int32_t k = 0; k < 5; ++k)
                if (std::strcmp(name.Text(), kNames[k]) == 0)
                    return SplineKind(k);
            return kSplineOther;
        }
    }

    bool SplineDefinition::Load(ResourceDatabase* database, const char* name)
    {
        m_fault.clear();
        const PooledString path = database ? database->ResolvePath(PooledString(name)) : PooledString(name);
        if (path.IsNull() || path.IsEmpty())
        {
            m_fault = "the file name is too long";
            Log::Print(SplineLog(), "Spline file name too long: \"%s\"\n", name);
            return false;
        }
        ConfigParser parser;
        const int read = parser.Load(path.Text());
        if (read != ConfigParser::kLoaded)
        {
            const char* why = parser.GetErrorText();
            // The parser's own message is preferred; only when it is empty does the result code
            // choose between the two fixed phrases.
            m_fault = *why ? why : read == ConfigParser::kUnreadable ? "no such file, or it cannot be read" : "cannot be read";
            Log::Print(SplineLog(), "Cannot read the spline file \"%s\": %s\n", path.Text(), m_fault.c_str());
            return false;
        }
        if (!Parse(parser.GetRoot()))
        {
            Log::Print(SplineLog(), "The spline file \"%s\" is damaged: %s\n", path.Text(), m_fault.c_str());
            return false;
        }
        return true;
    }

    bool SplineDefinition::Parse(const ConfigNode* root)
    {
        m_fault.clear();
        const ConfigNode* spline = root ? SplineChild(root, "spline") : nullptr;
        if (!spline)
        {
            m_fault = "no \"spline\" node";
            return false;
        }
        // The reset comes after the "spline" node is found, so a tree without one leaves the
        // fields of an earlier parse as they were. From here on nothing of an earlier curve
        // survives.
        loop = true;
        tension = 0.0f;
        continuity = 0.0f;
        bias = 0.0f;
        points.ClearDestroying();
        kind = SplineKindOf(*spline);
        // A B-spline starts from tension 1 instead of 0. This has to precede the shape loop, so
        // that a "tension" in the file still replaces it.
        if (kind == kSplineBSpline)
            tension = 1.0f;
        if (const ConfigNode* n = SplineChild(spline, "loop"))
            n->GetBool(loop);
        // A shape number that is not finite would make every point of the curve NaN.
        const struct
        {
            const char* key;
            // A reference to the member itself, so GetFloat writes directly into the definition
            // and a number refused below stays there after the false return.
            float& value;
        } shape[] = {{"tension", tension}, {"continuity", continuity}, {"bias", bias}};
        for (const auto& s : shape)
            if (const ConfigNode* n = SplineChild(spline, s.key))
            {
                n->GetFloat(s.value);
                if (!std::isfinite(s.value))
                {
                    m_fault = std::string("\"") + s.key + "\" is not a finite number";
                    return false;
                }
            }
        const ConfigNode* list = SplineChild(spline, "points");
        if (!list)
        {
            m_fault = "no \"points\"";
            return false;
        }
        for (const ConfigNode* child : list->Children())
        {
            const ConfigValueKind valueKind = child->GetKind();
            Vector3 p;
            // Whole numbers are accepted as well, so "p = 1, 2, 3" is as good as "p = 1.0, 2.0,
            // 3.0". The refusal below tests kind and count before the coordinates, so p is
            // examined only once it has been read.
            const bool numbers = valueKind == ConfigValueKind::IntArray || valueKind == ConfigValueKind::FloatArray;
            if (numbers && child->GetArrayCount() == 3)
                child->GetFloat3(p);
            // A coordinate beyond the float range would turn every length and pose along the curve into NaN.
            if (!numbers || child->GetArrayCount() != 3 || !std::isfinite(p.x) || !std::isfinite(p.y) ||
                !std::isfinite(p.z))
            {
                // Each earlier child was appended, so the count plus one is this child's place
                // counted from 1: with two points stored, the third is reported as "point 3".
                m_fault = "point " + std::to_string(points.Count() + 1) + " of \"points\" is not three finite numbers";
                points.ClearDestroying();
                return false;
            }
            points.Append(p);
        }
        return true;
    }

    Spline* SplineDefinition::CreateSpline() const
    {
        const uint32_t n = points.Count();
        if (n == 0)
            return nullptr;
        const Vector3* p = points.Data();
        Spline* spline = nullptr;
        // Each class takes only the numbers that shape it: a Bezier curve ignores even loop, and
        // continuity and bias reach the TCB curve alone. kSplineTCB has no case of its own and
        // shares the default with kSplineOther.
        switch (kind)
        {
        case kSplineHermite: spline = new HermiteSpline(p, n, loop); break;
        case kSplineCardinal: spline = new CardinalSpline(p, n, tension, loop); break;
        case kSplineBezier: spline = new BezierSpline(p, n); break;
        case kSplineBSpline: spline = new BSpline(p, n, tension, loop); break;
        default: spline = new TCBSpline(p, n, tension, continuity, bias, loop); break;
        }
        // A lone Hermite point is a position without a tangent: no piece, and no curve to walk.
        if (spline->SegmentCount() == 0)
        {
            delete spline;
            return nullptr;
        }
        return spline;
    }
}
