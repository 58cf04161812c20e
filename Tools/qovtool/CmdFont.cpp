// qovtool font: measures and renders text in interface fonts, writes OSD font atlases and shows an on-screen
// console on the OpenGL display.
#include "Commands.h"
#include "UiresSession.h"

#include "Qov/Interface/FontResource.h"
#include "Qov/Interface/OSDConsole.h"
#include "Qov/Interface/OSDFont.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/RenderSystem/ClearLayer.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace QovTool
{
    namespace
    {
        // Turns a command line into one Arguments record and hands it to one of four subcommands.
        // Measuring and rendering need a data folder and take their font through LockFont, which
        // opens the session, binds the handle to its database and locks it; the caller unlocks
        // once it is done with the font. The atlas and console commands can also take an OSD font
        // plugin by name, so the data folder is optional there. The console command alone builds
        // an application core and render kernel, and it saves the second of two frames. Failures
        // end in Fail, whose result is passed back as the exit status.
        const char* const kUsage =
            "usage: font measure --data DIR FONT TEXT [--width W] [--flags F]\n"
            "       font render --data DIR FONT TEXT OUT.tga --size WxH [--align A] [--flags F]\n"
            "       font osd [--data DIR] NAME OUT.tga\n"
            "       font console [--data DIR] FONT SHOT.tga [--size WxH] LINE...";

        // The strings point into argv and are not copied. A width of -1 means no --width was
        // given, and sized tells a given --size from the zero defaults. A non-null bad is the
        // argument that stopped the parse, and the other fields must not be used then.
        struct Arguments
        {
            const char* data = nullptr;
            std::vector<const char*> words;
            int width = -1, flags = 0, align = 0, sizeWidth = 0, sizeHeight = 0;
            bool sized = false;
            const char* bad = nullptr;
        };

        // Starts at 2 because argv[1] is the subcommand. An option that needs a value but stands
        // last fails its own test, falls through to the double-dash case and is reported itself:
        // "font measure --width" gives bad = "--width".
        Arguments Parse(int argc, char** argv)
        {
            Arguments a;
            for (int i = 2; i < argc && !a.bad; ++i)
            {
                // Only a double dash marks an option, so a text such as "-5" is kept as a plain
                // word.
                const char* arg = argv[i];
                const bool more = i + 1 < argc;
                if (!std::strcmp(arg, "--data") && more)
                    a.data = argv[++i];
                else if (!std::strcmp(arg, "--width") && more)
                    a.bad = ParseInt(argv[++i], a.width) && a.width >= 0 ? nullptr : argv[i];
                else if (!std::strcmp(arg, "--flags") && more)
                    a.bad = ParseInt(argv[++i], a.flags) ? nullptr : argv[i];
                else if (!std::strcmp(arg, "--align") && more)
                    a.bad = ParseInt(argv[++i], a.align) ? nullptr : argv[i];
                else if (!std::strcmp(arg, "--size") && more)
                {
                    a.sized = ParseSize(argv[++i], a.sizeWidth, a.sizeHeight);
                    a.bad = a.sized ? nullptr : argv[i];
                }
                else if (arg[0] == '-' && arg[1] == '-')
                    a.bad = arg;
                else
                    a.words.push_back(arg);
            }
            return a;
        }

        // The font resource of the name, locked; fails with the name when it cannot be had.
        bool LockFont(UiresSession& session, const Arguments& a, const char* name, Qov::FontHandle& handle,
                      Qov::Font*& font)
        {
            // The atlas command can get here without --data; the measure and render commands have
            // already checked for it.
            if (!a.data)
                return false;
            session.Open(a.data);
            // The session must be open by now, as the handle is bound to its database. On success
            // the font stays locked and the caller has to unlock the handle.
            handle.Assign(session.Db(), name);
            font = handle.Lock();
            return font != nullptr;
        }

        int Measure(const Arguments& a)
        {
            if (a.words.size() != 2 || !a.data)
                return Fail("font measure", "usage: font measure --data DIR FONT TEXT [--width W] [--flags F]");
            // The session is declared before the handle, so the handle is destroyed first, while
            // the database it was assigned from still exists.
            UiresSession session;
            Qov::FontHandle handle;
            Qov::Font* font = nullptr;
            if (!LockFont(session, a, a.words[0], handle, font))
                return Fail(a.words[0], "is not a usable font");
            const char* text = a.words[1];
            // A given width, even 0, asks for the text's height at that width and prints only the
            // height; without one, both the natural width and height are printed.
            if (a.width >= 0)
                std::printf("height %d\n", font->TextHeight(a.flags, text, -1, a.width));
            else
            {
                const Qov::Size size = font->Measure(a.flags, text, -1);
                std::printf("width %d height %d\n", size.width, size.height);
            }
            handle.Unlock();
            return 0;
        }

        int Render(const Arguments& a)
        {
            // Exactly three words are expected, so a text with blanks has to arrive as a single
            // quoted argument.
            if (a.words.size() != 3 || !a.data || !a.sized)
                return Fail("font render",
                            "usage: font render --data DIR FONT TEXT OUT.tga --size WxH [--align A] [--flags F]");
            UiresSession session;
            Qov::FontHandle handle;
            Qov::Font* font = nullptr;
            if (!LockFont(session, a, a.words[0], handle, font))
                return Fail(a.words[0], "is not a usable font");
            Qov::PixelBuffer image;
            image.Create({a.sizeWidth, a.sizeHeight}, 0, Qov::PixelBuffer::kARGB, nullptr, 0);
            // Pixels that the text does not touch stay zero in the written file.
            image.ZeroPixels();
            const Qov::Rect all = image.GetBounds();
            font->DrawText(image, all, all, a.align, a.flags, a.words[1], -1);
            // The font pointer is not used after this; writing the file needs only the image.
            handle.Unlock();
            return WriteUprightTga(image, a.words[2]) ? 0 : Fail(a.words[2], "cannot be written");
        }

        int Osd(const Arguments& a)
        {
            if (a.words.size() != 2)
                return Fail("font osd", "usage: font osd [--data DIR] NAME OUT.tga");
            UiresSession session;
            Qov::PixelBuffer atlas;
            float lineHeight = 0;
            // The widths are signed bytes, so none can be above 127.
            std::int8_t widths[256] = {};
            // An OSD font plugin by that name, else (with --data) the font resource.
            if (!Qov::OSDFont::BuildFromPlugin(a.words[0], atlas, lineHeight, widths))
            {
                Qov::FontHandle handle;
                Qov::Font* font = nullptr;
                if (!LockFont(session, a, a.words[0], handle, font))
                    return Fail(a.words[0], "is neither an OSD font plugin nor a usable font");
                // The lock only proved that the font is usable. The atlas builder takes the handle
                // and not the locked pointer, so the lock is given back first.
                handle.Unlock();
                Qov::OSDFont::BuildFromFont(handle, atlas, lineHeight, widths);
            }
            // The output is two lines: "lineheight" with its number, then "widths" followed by 256
            // numbers in index order.
            std::printf("lineheight %g\nwidths", double(lineHeight));
            for (int i = 0; i < 256; ++i)
                std::printf(" %d", widths[i]);
            std::printf("\n");
            return WriteUprightTga(atlas, a.words[1]) ? 0 : Fail(a.words[1], "cannot be written");
        }

        // Grabs the frame after every other layer.
        class ShotLayer : public Qov::Layer
        {
        public:
            // The largest signed 32-bit number is the layer's order value, so no other layer can
            // have a higher one.
            ShotLayer() : Layer(Qov::PooledString("FontShot"), 0x7FFFFFFF, true) {}
            ~ShotLayer() override { delete image; }
            void Draw() override
            {
                // Does nothing until Console sets grab, so earlier frames cost no read-back.
                if (!grab || !GetDisplay())
                    return;
                // The layer owns its picture, so a repeated grab frees the previous one first.
                delete image;
                image = GetDisplay()->GrabScreen();
            }
            bool grab = false;
            Qov::PixelBuffer* image = nullptr;
        };

        int Console(const Arguments& a)
        {
            // Only the font and the output file are required; with no LINE words an empty console
            // is drawn.
            if (a.words.size() < 2)
                return Fail("font console", "usage: font console [--data DIR] FONT SHOT.tga [--size WxH] LINE...");
            const int width = a.sized ? a.sizeWidth : 640, height = a.sized ? a.sizeHeight : 480;
            UiresSession session;
            session.Open(a.data);
            Qov::AppCore core(nullptr, "", nullptr, "qovtool");
            core.options->Parse(Qov::Options::kDefaultOptions);
            const std::string size =
                " -Render=OpenGL -Windowed -Width=" + std::to_string(width) + " -Height=" + std::to_string(height);
            // Parsed after the defaults, so the requested window settings are read last.
            core.options->Parse(size.c_str());
            auto kernel = std::make_unique<Qov::RenderKernel>(nullptr, 8.0f);
            if (!kernel->Init(&core, nullptr))
                return Fail("font console", "the OpenGL display did not open");
            new Qov::ClearLayer(Qov::PooledString("Clear"), 0, true, {0, 0, 0, 1});
            auto* shot = new ShotLayer();
            // Declared after the kernel, so an early return destroys the console before the
            // kernel, the same order as the explicit resets at the end.
            auto console = std::make_unique<Qov::OSDConsole>(Qov::PooledString("Interface Kit Console"), 20000, 80, 30);
            console->SetOrigin(5, 50);
            Qov::FontHandle handle;
            if (session.Db())
                handle.Assign(session.Db(), a.words[0]);
            // As in Osd, the lock is only a test. When it fails, the word is tried as the name of
            // an OSD font plugin instead.
            if (handle.Lock())
            {
                handle.Unlock();
                console->SetFontResource(handle);
            }
            else
                console->SetFont(a.words[0]);
            // Neither way of setting the font reports a result here, so a line height that is not
            // positive is the sign that no font was found.
            if (console->LineHeight() <= 0)
                return Fail(a.words[0], "is neither a usable font nor an OSD font plugin");
            for (std::size_t i = 2; i < a.words.size(); ++i)
            {
                console->Write(a.words[i]);
                console->Write("\n");
            }
            // The first frame is drawn without a grab and the second is the one saved; each
            // advances the kernel by 0.02 seconds.
            for (int frame = 0; frame < 2; ++frame)
            {
                shot->grab = frame == 1;
                kernel->Update(0.02f);
            }
            console.reset();
            if (!shot->image)
                return Fail(a.words[1], "the frame could not be read back");
            // The picture belongs to the shot layer, so it is written out before the kernel is
            // torn down.
            const bool written = WriteUprightTga(*shot->image, a.words[1]);
            kernel.reset();
            return written ? 0 : Fail(a.words[1], "cannot be written");
        }
    }

    int CmdFont(int argc, char** argv)
    {
        if (argc < 2)
            return Fail("font", kUsage);
        // Parsing comes before the subcommand is looked at, so "font foo --x" complains about --x
        // and not about foo.
        const Arguments a = Parse(argc, argv);
        if (a.bad)
            return Fail(a.bad, "is not a valid argument here");
        if (!std::strcmp(argv[1], "measure"))
            return Measure(a);
        if (!std::strcmp(argv[1], "render"))
            return Render(a);
        if (!std::strcmp(argv[1], "osd"))
            return Osd(a);
        if (!std::strcmp(argv[1], "console"))
            return Console(a);
        return Fail("font", kUsage);
    }
}
