/*
 * Reads cursor pictures from disk and keeps the system cursors made from them in a table of
 * handles. For each file slot, Load has ReadPicture parse the descriptor, check the picture's
 * name, read the pixels and fit the hot spot, then passes the result on to become a cursor. A
 * failure is logged and costs that slot only. Icons and other resource pictures share the pixel
 * reader but have no descriptor.
 */
#include "Game/App/GameCursors.h"

#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Platform/ProcessInfo.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <strings.h>

namespace Trellan {

namespace {

// The descriptor's "File" (the picture beside it) and "HotSpot" ("x, y").
bool ReadDescriptor(const std::string& path, std::string& file, int& hotX, int& hotY)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    // Lines without an equals sign are skipped, and a repeated key takes its last usable value. A
    // key that does not appear leaves the caller's default in place.
    while (std::getline(in, line))
    {
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        const auto trim = [](std::string& text) {
            // Quotes, semicolons and the carriage return of a CRLF line go with the blanks, so the
            // value in File = "a.tga"; becomes a.tga.
            const char* blanks = " \t\r\n;\"";
            const size_t first = text.find_first_not_of(blanks), last = text.find_last_not_of(blanks);
            text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
        };
        trim(key);
        trim(value);
        if (!strcasecmp(key.c_str(), "File"))
            file = value;
        else if (!strcasecmp(key.c_str(), "HotSpot"))
        {
            int x = 0, y = 0;
            // Both numbers are needed, so "5" alone keeps the earlier hot spot. The blanks in the
            // format match any amount of space, so "3,4" works as well as "3 , 4".
            if (std::sscanf(value.c_str(), "%d , %d", &x, &y) == 2)
            {
                hotX = x;
                hotY = y;
            }
        }
    }
    return true;
}

// A picture named by a descriptor stays in its folder: a bare file name only.
bool IsBareName(const std::string& name)
{
    // "." and ".." hold no separator, so they need tests of their own.
    return !name.empty() && name.find_first_of("/\\:") == std::string::npos && name != "." && name != "..";
}

bool ReadImage(const std::string& image, GameCursors::Picture& picture, std::string& error)
{
    Qov::PixelBuffer buffer;
    // Refusing empty pictures also serves ReadPicture, whose clamp to width - 1 and height - 1
    // needs upper bounds of at least 0.
    if (!buffer.Load(image.c_str(), nullptr) || buffer.GetWidth() <= 0 || buffer.GetHeight() <= 0)
    {
        error = image + " cannot be read";
        return false;
    }
    picture.width = buffer.GetWidth();
    picture.height = buffer.GetHeight();
    picture.pixels.resize(size_t(picture.width) * size_t(picture.height));
    // Pixels are stored row by row: in a picture 32 wide, x 5 of row 2 lands at index 2 * 32 + 5 =
    // 69.
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)] = buffer.GetPixel({x, y});
    return true;
}

} // namespace

bool GameCursors::ReadResourcePicture(const std::string& folder, const std::string& file, Picture& picture,
                                      std::string& error)
{
    // ReadImage does not set the hot spot, so a reused Picture would otherwise keep its old one.
    picture.hotX = picture.hotY = 0;
    return ReadImage(folder + "/Resources/" + file, picture, error);
}

bool GameCursors::ReadIcon(const std::string& folder, int resource, Picture& picture, std::string& error)
{
    return ReadResourcePicture(folder, "icon" + std::to_string(resource) + ".tga", picture, error);
}

bool GameCursors::ReadPicture(const std::string& folder, int resource, Picture& picture, std::string& error)
{
    const std::string base = folder + "/Resources/cursor" + std::to_string(resource);
    // This name stands when the descriptor has no File entry.
    std::string file = "cursor" + std::to_string(resource) + ".tga";
    int hotX = 0, hotY = 0;
    if (!ReadDescriptor(base + ".cursor.txt", file, hotX, hotY))
    {
        error = base + ".cursor.txt cannot be read";
        return false;
    }
    if (!IsBareName(file))
    {
        error = base + ".cursor.txt names a picture outside its folder: \"" + file + "\"";
        return false;
    }
    if (!ReadImage(folder + "/Resources/" + file, picture, error))
        return false;
    // A hot spot off the picture is taken to its nearest edge.
    picture.hotX = std::clamp(hotX, 0, picture.width - 1);
    picture.hotY = std::clamp(hotY, 0, picture.height - 1);
    return true;
}

void GameCursors::Load(const std::string& folder)
{
    namespace SystemInput = Qov::Platform::SystemInput;
    // Freeing first keeps the old handles from being overwritten unreleased, and leaves null in
    // any slot whose picture then fails.
    Free();
    const std::string root = folder.empty() ? Qov::Platform::ExecutableFolder() : folder;
    for (int slot = 0; slot < kFileSlots; ++slot)
    {
        Picture picture;
        std::string error;
        if (!ReadPicture(root, kFirstResource + slot, picture, error))
        {
            Qov::Log::Print(Qov::Log::GetSource("Trellan"), "The cursor %d is left out: %s", kFirstResource + slot,
                            error.c_str());
            continue;
        }
        m_handles[slot] = SystemInput::CreateColourCursor(picture.pixels.data(), picture.width, picture.height,
                                                          picture.hotX, picture.hotY);
    }
    m_handles[kHandSlot] = SystemInput::CreateHandCursor();
}

void GameCursors::Free()
{
    for (Qov::Platform::SystemInput::CursorHandle& handle : m_handles)
    {
        // Load and the destructor both come through here; clearing each slot keeps a handle from
        // being released twice and makes Get answer null.
        Qov::Platform::SystemInput::FreeCursor(handle);
        handle = nullptr;
    }
}

} // namespace Trellan
