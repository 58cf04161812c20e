/*
 * Blocks the caller with one picture window until it has an answer number. ShowPictureDialog
 * passes the call on when a handler is installed; otherwise it starts SDL video if needed, draws
 * the picture through the window's surface and waits in its own event loop. HotSpotAt decides both
 * the pointer's shape and the result of a click, so the two agree on where a place begins and
 * ends. The window, cursors, surface and its own video start are undone before the answer is
 * returned.
 */
#include "Qov/Platform/PictureDialog.h"

#include <SDL.h>
#include <atomic>

namespace Qov::Platform
{
    namespace
    {
        std::atomic<PictureDialogHandler> g_pictureHandler{nullptr};
    }

    void SetPictureDialogHandler(PictureDialogHandler handler) { g_pictureHandler = handler; }

    int HotSpotAt(const PictureHotSpot* spots, int count, int x, int y)
    {
        for (int i = 0; spots && i < count; ++i)
        {
            const PictureHotSpot& s = spots[i];
            // The left and top edges belong to a place, the right and bottom ones do not: x 10
            // with width 20 holds 10 to 29, so places that touch share no pixel. Where places
            // overlap, the lower index wins.
            if (x >= s.x && y >= s.y && x < s.x + s.width && y < s.y + s.height)
                return s.id;
        }
        return -1;
    }

    int ShowPictureDialog(const char* title, const uint32_t* pixels, int width, int height,
                          const PictureHotSpot* spots, int count, int closeId)
    {
        // One load serves both the test and the call, so a handler cleared meanwhile on another
        // thread cannot leave a null pointer to call.
        if (PictureDialogHandler handler = g_pictureHandler.load())
            return handler(title, pixels, width, height, spots, count, closeId);
        if (!pixels || width <= 0 || height <= 0)
            return -1;
        const bool started = SDL_WasInit(SDL_INIT_VIDEO) != 0;
        if (!started && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return -1;
        int answer = -1;
        SDL_Window* window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                              width, height, SDL_WINDOW_SHOWN);
        // The surface borrows the caller's pixels instead of copying them, so they must stay alive
        // until SDL_FreeSurface. A row is width * 4 bytes, without padding.
        SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), width, height, 32,
                                                                  width * 4, SDL_PIXELFORMAT_ARGB8888);
        SDL_Cursor* hand = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
        SDL_Cursor* arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        if (window && picture)
        {
            const uint32_t id = SDL_GetWindowID(window);
            const auto draw = [&] {
                if (SDL_Surface* surface = SDL_GetWindowSurface(window))
                {
                    SDL_BlitSurface(picture, nullptr, surface, nullptr);
                    SDL_UpdateWindowSurface(window);
                }
            };
            draw();
            SDL_Event event;
            while (answer < 0 && SDL_WaitEvent(&event))
            {
                switch (event.type)
                {
                case SDL_QUIT: answer = closeId; break;
                case SDL_WINDOWEVENT:
                    if (event.window.windowID != id)
                        break;
                    if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                        answer = closeId;
                    else if (event.window.event == SDL_WINDOWEVENT_EXPOSED)
                        draw();
                    break;
                case SDL_KEYDOWN:
                    if (event.key.windowID == id &&
                        (event.key.keysym.sym == SDLK_ESCAPE || event.key.keysym.sym == SDLK_RETURN))
                        answer = closeId;
                    break;
                case SDL_MOUSEMOTION:
                    if (event.motion.windowID == id)
                        SDL_SetCursor(HotSpotAt(spots, count, event.motion.x, event.motion.y) >= 0 && hand ? hand
                                                                                                         : arrow);
                    break;
                case SDL_MOUSEBUTTONUP:
                    // A click beside the places gives -1, which keeps the loop running; an id
                    // therefore has to be 0 or more to end it.
                    if (event.button.windowID == id && event.button.button == SDL_BUTTON_LEFT)
                        answer = HotSpotAt(spots, count, event.button.x, event.button.y);
                    break;
                default: break;
                }
            }
            // Reached with no answer when SDL_WaitEvent fails, which then counts as closing the
            // window.
            if (answer < 0)
                answer = closeId;
        }
        if (arrow)
        {
            SDL_SetCursor(arrow);
            SDL_FreeCursor(arrow);
        }
        if (hand)
            SDL_FreeCursor(hand);
        if (picture)
            SDL_FreeSurface(picture);
        if (window)
            SDL_DestroyWindow(window);
        // Video that was already running belongs to the caller and stays up.
        if (!started)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return answer;
    }
}
