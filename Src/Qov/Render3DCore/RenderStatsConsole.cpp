/*
 * Gathers the counters of the display, textures and vertex buffers and prints them to an on-screen
 * console. Update drives it: it clears the console, advances the shared averages, and lets one of
 * the two forms fetch the statistics again and write them. Both forms compose their text in the
 * one m_text buffer, in two rounds, so each round is written out before the next overwrites it. A
 * missing kernel or display does not stop the output; default-built statistics take its place.
 */
#include "Qov/Render3DCore/RenderStatsConsole.h"

#include "Qov/Interface/OSDConsole.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/TextureManager.h"
#include "Qov/RenderSystem/VertexBufferManager.h"

#include <cstdio>
#include <cstring>

namespace Qov
{
    namespace
    {
        // The averages every console shares.
        struct StatsAverages
        {
            // Seconds gathered in the current averaging window; the window closes once this
            // reaches 1.
            float time = 0.0f;
            uint32_t frames = 0;
            // Polygons gathered in the window; an unsigned count that returns to 0 with each new
            // window.
            uint32_t polygons = 0;
            // The two rates keep the result of the last closed window, so they stay steady between
            // windows and are 0 before the first one closes.
            float framesPerSecond = 0.0f;
            uint32_t polygonsPerSecond = 0;
        };

        // Built on first use and handed out by reference, so that Update, ResetAverages and the
        // getters all work on the same numbers.
        StatsAverages& Averages()
        {
            static StatsAverages averages;
            return averages;
        }

        // Rounds down, so 2 of 3 gives 66, and an empty whole gives 0 instead of a division by
        // zero. The 64-bit parameters leave room for the multiplication: 50,000,000 * 100 would
        // not fit in 32 bits.
        int StatsPercent(uint64_t part, uint64_t whole) { return whole ? static_cast<int>(part * 100 / whole) : 0; }

        // The returned pointer belongs to keep and lasts only until keep changes. Each argument of
        // one snprintf call therefore needs a string of its own; sharing one would leave earlier
        // arguments pointing at replaced text.
        const char* Thousands(std::string& keep, uint64_t n)
        {
            keep = RenderStatsConsole::FormatThousands(n);
            return keep.c_str();
        }
    }

    // The kernel pointer is only borrowed and may be null. Column and row counts and the position
    // lose their fractions when converted to int.
    RenderStatsConsole::RenderStatsConsole(RenderKernel* kernel, float x, float y, float columns, float rows,
                                           bool fullForm, float alpha)
        : m_kernel(kernel),
          m_console(new OSDConsole(PooledString("RenderConsole"), kLayerOrder, static_cast<int>(columns),
                                   static_cast<int>(rows))),
          m_fullForm(fullForm), m_text(new char[kTextSize])
    {
        m_text[0] = 0;
        m_console->SetFont("font8a.font");
        m_console->SetOrigin(static_cast<int>(x), static_cast<int>(y));
        // Reading the colour back first keeps the console's red, green and blue and replaces just
        // the alpha.
        Colour colour = m_console->GetColour();
        colour.a = alpha;
        m_console->SetColour(colour);
        m_console->SetEnabled(true);
    }

    // Defined here, where OSDConsole is a complete type, because the unique_ptr member has to be
    // able to delete it.
    RenderStatsConsole::~RenderStatsConsole() { delete[] m_text; }

    // Hiding also makes Update return early, so a hidden console adds neither time nor frames to
    // the averages.
    void RenderStatsConsole::SetVisible(bool on)
    {
        m_visible = on;
        if (m_console)
            m_console->SetEnabled(on);
    }

    void RenderStatsConsole::SetFont(const char* fontName)
    {
        if (m_console)
            m_console->SetFont(fontName);
    }

    void RenderStatsConsole::SetFont(FontHandle& font)
    {
        if (m_console)
            m_console->SetFontResource(font);
    }

    // Peels off three digits at a time from the right and puts each group in front: 1234567 yields
    // ",567", then ",234", then the leading "1". Zero skips the loop and gives "0".
    std::string RenderStatsConsole::FormatThousands(uint64_t n)
    {
        std::string out;
        char group[8];
        while (n >= 1000)
        {
            // Padding to three digits keeps inner zeros, so 1005 becomes "1,005" and not "1,5".
            // With its comma and terminator a group takes 5 of the 8 bytes.
            std::snprintf(group, sizeof group, ",%03d", static_cast<int>(n % 1000));
            out.insert(0, group);
            n /= 1000;
        }
        std::snprintf(group, sizeof group, "%d", static_cast<int>(n));
        out.insert(0, group);
        return out;
    }

    // Clears the published rates along with the running sums, so the getters answer 0 until
    // another window closes.
    void RenderStatsConsole::ResetAverages() { Averages() = StatsAverages(); }
    float RenderStatsConsole::GetFramesPerSecond() { return Averages().framesPerSecond; }
    uint32_t RenderStatsConsole::GetPolygonsPerSecond() { return Averages().polygonsPerSecond; }

    void RenderStatsConsole::Update(float dt)
    {
        if (!m_console || !m_visible)
            return;
        // The chosen form writes its whole text afresh, so the previous frame's lines have to go
        // first.
        m_console->Clear();
        StatsAverages& a = Averages();
        a.time += dt;
        ++a.frames;
        // Dividing by the time really gathered, not by 1, keeps the rate right when a window
        // overruns: three frames of 0.4 s close it at 1.2 s and give 2.5 frames per second.
        if (a.time >= 1.0f)
        {
            a.polygonsPerSecond = static_cast<uint32_t>(static_cast<float>(a.polygons) / a.time);
            a.framesPerSecond = static_cast<float>(a.frames) / a.time;
            a.time = 0.0f;
            a.frames = 0;
            a.polygons = 0;
        }
        Display* display = m_kernel ? m_kernel->GetDisplay() : nullptr;
        const FrameStatistics s = display ? display->GetFrameStatistics() : FrameStatistics();
        if (m_fullForm)
            AppendFull();
        else
            AppendShort();
        // Added after the window test, so the frame that closes a window has its polygons counted
        // in the next one.
        a.polygons += s.staticPrimitives + s.dynamicPrimitives;
    }

    // Writes seven lines in the first round and one in the second, which together make
    // kShortFormLines; a change to either format has to keep that constant in step.
    void RenderStatsConsole::AppendShort()
    {
        const StatsAverages& a = Averages();
        Display* display = m_kernel ? m_kernel->GetDisplay() : nullptr;
        const FrameStatistics s = display ? display->GetFrameStatistics() : FrameStatistics();
        const TextureStatistics& t = Display::GetTextureStatistics();
        TextureManager* textures = m_kernel ? m_kernel->GetTextureManager() : nullptr;
        // The used memory comes in bytes and is shifted down to match the total, which is already
        // in KB.
        const uint64_t active = textures ? textures->GetUsedMemory() >> 10 : 0;
        const uint64_t total = textures ? textures->GetTotalMemoryKB() : 0;
        const uint64_t draws = uint64_t(s.staticDraws) + s.dynamicDraws + s.mixedDraws;
        // What remains after the two smaller classes. The min stops the unsigned subtraction from
        // wrapping: 50 draws with 30 and 15 in the lower classes leave 5, while lower classes
        // adding up to 60 would leave 0.
        const uint64_t large = draws - std::min<uint64_t>(draws, uint64_t(s.drawsUnder100) + s.draws100To499);
        std::string f[16];
        // The load total adds the bytes before shifting, so it can exceed the two printed parts:
        // 600 and 600 bytes show as 0 and 0 KB but total 1 KB.
        std::snprintf(m_text, kTextSize,
                      "Frames per second: %7.1f\nPolygons per second: %s \nPolygons: %s (static) + %s (dynamic) = "
                      "%s\nDraws: %s (static) + %s (dynamic) = %s\n  <100: %s  <500: %s  >500: %s\nTextures: %s kbytes "
                      "(active) .. %s kbytes (total)\nTexLoads: %s kbytes (Load) .. %s kbytes (SubLoad) .. %s kbytes "
                      "(total)\n",
                      static_cast<double>(a.framesPerSecond), Thousands(f[0], a.polygonsPerSecond),
                      Thousands(f[1], s.staticPrimitives), Thousands(f[2], s.dynamicPrimitives),
                      Thousands(f[3], uint64_t(s.staticPrimitives) + s.dynamicPrimitives),
                      Thousands(f[4], s.staticDraws), Thousands(f[5], s.dynamicDraws), Thousands(f[6], draws),
                      Thousands(f[7], s.drawsUnder100), Thousands(f[8], s.draws100To499), Thousands(f[9], large),
                      Thousands(f[10], active), Thousands(f[11], total), Thousands(f[12], t.frame[1] >> 10),
                      Thousands(f[13], t.frame[3] >> 10), Thousands(f[14], (uint64_t(t.frame[1]) + t.frame[3]) >> 10));
        m_console->Write(m_text);
        VertexBufferManager* buffers = display ? display->GetVertexBufferManager() : nullptr;
        const VertexBufferStatistics b = buffers ? buffers->GetStatistics() : VertexBufferStatistics();
        // f[0] and f[1] can be used again here because the first text has already been written.
        std::snprintf(m_text, kTextSize, "Static memory: %s bytes;  used %s bytes (%2d%%)",
                      Thousands(f[0], b.staticCapacity), Thousands(f[1], b.staticInUse),
                      StatsPercent(b.staticInUse, b.staticCapacity));
        m_console->Write(m_text);
    }

    // Writes ten lines and then eight, together kFullFormLines. Unlike the short form, its polygon
    // sum includes the mixed primitives.
    void RenderStatsConsole::AppendFull()
    {
        const StatsAverages& a = Averages();
        Display* display = m_kernel ? m_kernel->GetDisplay() : nullptr;
        const FrameStatistics s = display ? display->GetFrameStatistics() : FrameStatistics();
        // As printed below, entries 0, 2 and 4 of frame and total are counts, and the entry after
        // each holds the matching bytes: loads, sub-loads, then frame sub-loads.
        const TextureStatistics& t = Display::GetTextureStatistics();
        TextureManager* textures = m_kernel ? m_kernel->GetTextureManager() : nullptr;
        float frameTime = 0.0f;
        // The statistics carry the frame time as the raw bits of a float. Copying the bytes
        // recovers it; a cast would convert the integer's value instead.
        std::memcpy(&frameTime, &s.frameTimeBits, sizeof frameTime);
        const uint32_t polygons = s.staticPrimitives + s.dynamicPrimitives + s.mixedPrimitives;
        const uint32_t draws = s.staticDraws + s.dynamicDraws + s.mixedDraws;
        const uint32_t large = draws - std::min(draws, s.drawsUnder100 + s.draws100To499);
        std::string f[12];
        // The arguments must follow the format in order and type, since a variadic call converts
        // nothing to fit; hence the explicit int and double casts. Without draws the smallest draw
        // is shown as 0.
        std::snprintf(
            m_text, kTextSize,
            "Frame time %7.3f frames %u  fps %7.1f)\npolys per second %7.3f Million\nnum polys  %8u (static)   %8u "
            "(dynamic)   %8u (mixed) => %9u\nnum Draws  %8u (static)   %8u (dynamic)   %8u (mixed) => %9u\npolys/draw  "
            "min: %6u    max: %6u\npolys/draw <100: %6u   <500: %6u   >500: %6u\nTextures: %s bytes (active) .. %s "
            "bytes (total)\nTexLoads last:  Load: %d %s KB .. Subload: %d %s KB .. Total %d %s KB\nTexLoads total: "
            "Load: %d %s KB .. Subload: %d %s KB .. Total %d %s KB\nFrameSubload:   %d %s KB .. total %d %s KB\n",
            static_cast<double>(frameTime), display ? display->GetFrameCounter() : 0u,
            static_cast<double>(a.framesPerSecond), static_cast<double>(a.polygonsPerSecond) * 0.000001,
            s.staticPrimitives, s.dynamicPrimitives, s.mixedPrimitives, polygons, s.staticDraws, s.dynamicDraws,
            s.mixedDraws, draws, draws ? s.smallestDraw : 0u, s.largestDraw, s.drawsUnder100, s.draws100To499, large,
            Thousands(f[0], textures ? textures->GetUsedMemory() : 0),
            Thousands(f[1], textures ? uint64_t(textures->GetTotalMemoryKB()) << 10 : 0), static_cast<int>(t.frame[0]),
            Thousands(f[2], t.frame[1] >> 10), static_cast<int>(t.frame[2]), Thousands(f[3], t.frame[3] >> 10),
            static_cast<int>(t.frame[0] + t.frame[2]), Thousands(f[4], (uint64_t(t.frame[1]) + t.frame[3]) >> 10),
            static_cast<int>(t.total[0]), Thousands(f[5], t.total[1] >> 10), static_cast<int>(t.total[2]),
            Thousands(f[6], t.total[3] >> 10), static_cast<int>(t.total[0] + t.total[2]),
            Thousands(f[7], (t.total[1] + t.total[3]) >> 10), static_cast<int>(t.frame[4]),
            Thousands(f[8], t.frame[5] >> 10), static_cast<int>(t.total[4]), Thousands(f[9], t.total[5] >> 10));
        m_console->Write(m_text);
        VertexBufferManager* buffers = display ? display->GetVertexBufferManager() : nullptr;
        const VertexBufferStatistics b = buffers ? buffers->GetStatistics() : VertexBufferStatistics();
        // One byte in MB, 1 / 1048576, so 3,145,728 bytes print as 3.000.
        const double mb = 9.536743e-07;
        // Use is a percentage of the capacity, but fragmentation and wastage are percentages of
        // the bytes in use: capacity 1000, use 500 and wastage 50 print 50% and 10%. An all-ones
        // smallest upload is shown as 0.
        std::snprintf(m_text, kTextSize,
                      "BufferStats:\nd/l lastFrame  static: %6u (%7.3f MB)   dynamic: %6u (%7.3f MB)\nd/l total           "
                      "static: %6u (%7.3f MB)   dynamic: %6u (%7.3f MB)\nbytes  min: %5u    max: %8u\ndynSwaps  last %3u  "
                      "total %5u\nwaits     static: %5u     dynamic: %5u\nbufferMoves %u      fragmentation %2d%%\nStatic "
                      "memory %8u bytes;  used %8u bytes (%2d%%);  wastage %8u bytes (%2d%%))",
                      b.lastStaticUploads, b.lastStaticBytes * mb, b.lastDynamicUploads, b.lastDynamicBytes * mb,
                      b.staticUploads, b.staticBytes * mb, b.dynamicUploads, b.dynamicBytes * mb,
                      b.smallestUpload == 0xFFFFFFFFu ? 0u : b.smallestUpload, b.largestUpload, b.lastDynamicSwaps,
                      b.dynamicSwaps, b.staticWaits, b.dynamicWaits, b.bufferMoves,
                      StatsPercent(b.fragmentation, b.staticInUse), b.staticCapacity, b.staticInUse,
                      StatsPercent(b.staticInUse, b.staticCapacity), b.staticWastage,
                      StatsPercent(b.staticWastage, b.staticInUse));
        m_console->Write(m_text);
    }
}
