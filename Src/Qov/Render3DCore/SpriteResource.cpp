/*
 * Reads a sprite's text descriptor and draws quads with the texture it names. LoadDescriptor
 * checks the "Sprite" block and stores the texture name, pixel rectangle and parameters; Prepare,
 * which needs a display and those results, fetches the texture and may turn the rectangle into
 * texture coordinates. Request and Draw then work on that texture. Because Prepare can change the
 * parameters, copies of them belong after it.
 */
#include "Qov/Render3DCore/SpriteResource.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceType.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/TextureManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace Qov
{
    namespace
    {
        LogSource* SpriteLog() { return Log::GetSource("Sprite"); }

        // The texture manager of the render kernel that owns the display.
        TextureManager* SpriteTextureManager(Display* display)
        {
            // The cast gives null when there is no current manager or it is not a render kernel.
            // Comparing displays keeps the texture from coming out of a kernel that serves another
            // one.
            auto* kernel = dynamic_cast<RenderKernel*>(LayerManager::GetCurrent());
            return kernel && kernel->GetDisplay() == display ? kernel->GetTextureManager() : nullptr;
        }

        ConfigNode* SpriteKey(const ConfigNode* sprite, const char* key)
        {
            ConfigNode* node = sprite->FindChild(PooledString(key).Handle());
            return node && !node->IsEmpty() ? node : nullptr;
        }

        // Reads up to n floats of a key (a single number counts as one); the count read.
        int SpriteFloats(const ConfigNode* node, float* out, int n)
        {
            // A missing key reads nothing, so out keeps the defaults its caller put there.
            if (!node)
                return 0;
            const int count = node->GetArrayCount();
            if (count <= 0)
            {
                out[0] = node->ToFloat();
                return 1;
            }
            // Longer arrays are cut at n, which is the room out must have. Whole numbers are
            // converted, and an array of another kind leaves the count at 0.
            int read = 0;
            if (const float* floats = node->GetFloatData(); floats && node->GetKind() == ConfigValueKind::FloatArray)
                for (; read < n && read < count; ++read)
                    out[read] = floats[read];
            else if (const int32_t* ints = node->GetIntData(); ints && node->GetKind() == ConfigValueKind::IntArray)
                for (; read < n && read < count; ++read)
                    out[read] = static_cast<float>(ints[read]);
            return read;
        }

        // A texture name inside the data root: no "..", no drive; leading slashes name the database root.
        bool SpriteTexturePath(const std::string& folder, const std::string& given, std::string& out)
        {
            std::string name = given;
            // Done first, so that the checks below need to know one separator only: "..\x" would
            // otherwise pass as a single harmless component.
            for (char& c : name)
                if (c == '\\')
                    c = '/';
            // Noted before the leading slashes are stripped, since it decides at the end whether
            // the sprite's folder is put in front.
            const bool rooted = !name.empty() && name[0] == '/';
            size_t first = name.find_first_not_of('/');
            name = first == std::string::npos ? std::string() : name.substr(first);
            if (name.empty() || name.find(':') != std::string::npos)
                return false;
            size_t start = 0;
            // Compares whole components, so "a/../b" is refused while "a..b" passes. For "a/b" the
            // pieces start at 0 and 2, and the next start, 4, is past the size and ends the loop.
            while (start <= name.size())
            {
                size_t end = name.find('/', start);
                if (end == std::string::npos)
                    end = name.size();
                if (name.compare(start, end - start, "..") == 0)
                    return false;
                start = end + 1;
            }
            out = rooted ? name : folder + name;
            return true;
        }
    }

    namespace PluginRegistration
    {
        void RegisterSpriteResource(const PluginEntry& entry)
        {
            RegisterResourceTypeOnce<ResourceType<SpriteResource>>(entry);
        }
    }

    SpriteResource::SpriteResource(const PooledString& name, ResourceDatabase* database) : Resource(name, database) {}

    // Gives back the texture obtained in Prepare; a sprite that was never prepared has none.
    SpriteResource::~SpriteResource()
    {
        if (m_texture)
            m_texture->Release();
    }

    int SpriteResource::LoadBinary(int, char*) { return RES_NO_LOAD_METHOD; }

    int SpriteResource::LoadText(int, char* path) { return LoadDescriptor(path); }

    // The fault continues the sentence begun by the log line, so it must read as a predicate, like
    // "names no texture". Returning the load error lets a caller refuse and leave in one
    // statement.
    int SpriteResource::Refuse(const char* fileName, const std::string& fault)
    {
        m_fault = fault;
        Log::Print(SpriteLog(), "The sprite file \"%s\" %s\n", fileName, fault.c_str());
        return RES_FAILED_TO_LOAD;
    }

    int SpriteResource::LoadDescriptor(const char* fileName)
    {
        m_fault.clear();
        char qualified[kMaxLoadPath];
        // Both branches are true on failure. snprintf returns the length it wanted to write, so a
        // value that reaches the buffer size means the name was cut.
        if (GetDatabase() ? !GetDatabase()->Qualify(qualified, kMaxLoadPath, fileName)
                          : std::snprintf(qualified, sizeof qualified, "%s", fileName) >= int(sizeof qualified))
        {
            return Refuse(fileName, "has a name too long for the data");
        }
        ConfigParser parser;
        if (parser.Load(qualified) != 0)
        {
            const char* why = parser.GetErrorText();
            return Refuse(fileName, std::string("cannot be read") + (*why ? ": " : "") + why);
        }
        const ConfigNode* sprite = parser.GetRoot() ? parser.GetRoot()->FindChild(PooledString("Sprite").Handle()) : nullptr;
        if (!sprite || sprite->IsEmpty())
        {
            return Refuse(fileName, "has no Sprite block");
        }
        // Collects the values on the side and is stored only after every number has passed, so a
        // bad number leaves m_parameters as they were.
        SpriteParameters p;
        if (const ConfigNode* texture = SpriteKey(sprite, "Texture"))
        {
            std::string folder = GetName().Text();
            for (char& c : folder)
                if (c == '\\')
                    c = '/';
            size_t slash = folder.rfind('/');
            // Texture names are relative to the sprite's own folder. The slash is kept for direct
            // joining: "ui/icons/star" gives "ui/icons/", and a name without a slash gives an
            // empty folder.
            folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
            std::string path;
            const std::string given = texture->ToString().Text();
            if (!given.empty() && !SpriteTexturePath(folder, given, path))
            {
                return Refuse(fileName, "names a texture outside the data: \"" + given + "\"");
            }
            m_textureName = PooledString(path.c_str());
        }
        // The numbers of a key, as many as it gives up to n; -1 (logged) when one is not a finite number, which
        // no size, angle, place or colour can be.
        const auto finite = [&](const char* key, float* out, int n) {
            const int count = SpriteFloats(SpriteKey(sprite, key), out, n);
            for (int i = 0; i < count; ++i)
                if (!std::isfinite(out[i]))
                {
                    Log::Print(SpriteLog(), "The sprite file \"%s\" gives \"%s\" a value that is not a finite number\n",
                               fileName, key);
                    return -1;
                }
            return count;
        };
        float uv[4];
        const int uvCount = finite("UV", uv, 4);
        if (uvCount < 0)
            return RES_FAILED_TO_LOAD;
        // Fewer than four numbers are ignored and the default coordinates stay.
        if (uvCount == 4)
        {
            // Coordinates beyond the texture pick no part of it: the sprite would show the texture's edge or its
            // repeat, whichever its addressing gives.
            for (float v : uv)
                if (v < 0.0f || v > 1.0f)
                {
                    Log::Print(SpriteLog(), "The sprite file \"%s\" gives \"UV\" %g, outside 0 to 1\n", fileName,
                               double(v));
                    return RES_FAILED_TO_LOAD;
                }
            // The order is minimum corner, then maximum: 0.5, 0, 1, 1 picks the half of the
            // texture with the larger u. The two are not compared, so swapping the u values
            // mirrors the image.
            p.uMin = uv[0];
            p.vMin = uv[1];
            p.uMax = uv[2];
            p.vMax = uv[3];
        }
        if (const ConfigNode* uvi = SpriteKey(sprite, "UVI"))
        {
            float rect[4];
            // Integers are copied directly because a float holds them exactly only up to 16777216.
            // Floats are clamped to the largest float below 2^31, since converting a bigger one to
            // int32_t is undefined. A value that is not finite becomes -1, which as x or y makes
            // Prepare take the whole texture.
            if (uvi->GetKind() == ConfigValueKind::IntArray && uvi->GetArrayCount() == 4)
                for (int i = 0; i < 4; ++i)
                    m_pixelRect[i] = uvi->GetIntData()[i];
            else if (SpriteFloats(uvi, rect, 4) == 4)
                for (int i = 0; i < 4; ++i)
                    m_pixelRect[i] = std::isfinite(rect[i]) ? static_cast<int32_t>(std::clamp(rect[i], -2147483520.0f, 2147483520.0f)) : -1;
        }
        float colour[4] = {1, 1, 1, 1};
        // size and position have no starting values, so they are used below only when the count
        // shows that all of them were read. rotation and scale start from the defaults and can be
        // stored back unconditionally.
        float size[2], position[3], rotation = p.rotation, scale = p.scale;
        const int colours = finite("Color", colour, 4), sizes = finite("Size", size, 2);
        const int positions = finite("Position", position, 3);
        if (colours < 0 || sizes < 0 || positions < 0 || finite("Rotation", &rotation, 1) < 0 ||
            finite("Scale", &scale, 1) < 0)
            return RES_FAILED_TO_LOAD;
        // Three numbers are enough: alpha then keeps the 1 set above.
        if (colours >= 3)
            p.colour = Colour{colour[0], colour[1], colour[2], colour[3]};
        if (sizes == 2)
        {
            p.width = size[0];
            p.height = size[1];
        }
        if (positions == 3)
            p.position = Vector3(position[0], position[1], position[2]);
        p.rotation = rotation;
        p.scale = scale;
        m_parameters = p;
        // A "Texture" that is given but empty also ends here, because it skipped the path check
        // and left the path empty.
        if (m_textureName.IsEmpty())
        {
            return Refuse(fileName, "names no texture");
        }
        return RES_OK;
    }

    bool SpriteResource::Prepare(Display* display)
    {
        if (!display)
            return false;
        // The texture is fetched once and kept for later calls. After a failed fetch the pointer
        // is still null, so another Prepare tries again.
        if (!m_texture)
        {
            TextureManager* manager = SpriteTextureManager(display);
            m_texture = manager && !m_textureName.IsEmpty() ? manager->GetTexture(GetDatabase(), m_textureName.Text())
                                                            : nullptr;
            if (!m_texture)
                return false;
        }
        if (!m_layout)
            m_layout = display->GetVertexType(kVertexLayout);
        Size size = m_texture->GetSize();
        // Falls back on the source's size when the texture reports none, as the rectangle needs
        // something to be divided by.
        if (size.width <= 0 || size.height <= 0)
            size = m_texture->GetSourceSize();
        // Widened to 64 bits because the sums of start and extent below can exceed int32_t, for
        // example 2147483000 + 1000.
        const int64_t w = size.width, h = size.height;
        int32_t* r = m_pixelRect;
        if (r[0] >= 0 && r[1] >= 0)
        {
            // A rectangle reaching past the texture, or a texture without a size, leaves the
            // coordinates as they are. One that fits replaces those from "UV": 32, 0, 32, 32 on a
            // 128 by 64 texture gives u 0.25 to 0.5 and v 0 to 0.5.
            if (!(int64_t(r[0]) + r[2] > w || int64_t(r[1]) + r[3] > h) && w > 0 && h > 0)
            {
                m_parameters.uMin = static_cast<float>(r[0]) / static_cast<float>(w);
                m_parameters.vMin = static_cast<float>(r[1]) / static_cast<float>(h);
                m_parameters.uMax = static_cast<float>(int64_t(r[0]) + r[2]) / static_cast<float>(w);
                m_parameters.vMax = static_cast<float>(int64_t(r[1]) + r[3]) / static_cast<float>(h);
            }
        }
        else
        {
            // A negative x or y marks a rectangle that was not given or not usable, so the full
            // extent is recorded and GetPixelSize has a size to report.
            r[0] = 0;
            r[1] = 0;
            r[2] = static_cast<int32_t>(w);
            r[3] = static_cast<int32_t>(h);
        }
        return true;
    }

    void SpriteResource::Request()
    {
        // Without a texture, as before the first successful Prepare, the request does nothing.
        if (m_texture)
            m_texture->MarkUsed();
    }

    void SpriteResource::Draw(Display* display, const PackedVertexPCT vertices[4], Texture*& lastBound)
    {
        if (!IsPrepared())
            return;
        // lastBound belongs to the caller and must name what is really bound; reset it to null
        // after binding a texture by other means, or the wrong image is drawn.
        if (m_texture != lastBound)
        {
            m_texture->Bind(0);
            lastBound = m_texture;
        }
        // The display is used unchecked, so callers must pass a valid one, as SpriteManager::Draw
        // ensures by returning early.
        display->DrawThroughVertexType(kVertexLayout, 5, 2, vertices, 4);
    }
}
