/*
 * Gathers options from environment variables, text files and the command line into one store of
 * named entries. Each source goes through ParseOptionsText, which hands its tokens to OnToken;
 * there a later token replaces the earlier value, or extends it when prefixed with '+'. The order
 * of loading in Init and LoadDefaultSources therefore decides which value wins. A linked list owns
 * the entries, and m_index finds them by lower-case name. The getters convert an entry's text on
 * each call, while a token walk keeps its position inside the entry.
 */
#include "Qov/KernelStandard/Run/Options.h"

#include "Qov/KernelStandard/Text/CharTables.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Run/OptionsSyntax.h"
#include "Qov/Platform/ProcessInfo.h"
#include "Qov/Platform/StopSignals.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace Qov
{
    // The pieces join into one text, so each begins with a space to keep its first option apart
    // from the one before.
    const char Options::kDefaultOptions[] =
        " +InputKeyboard=Default,Win32,DirectX +InputMouse=Default,Win32,DirectX +InputJoystick=Default,DirectX,Win32"
        " +Input=Win32,DirectX +Render=OpenGL,DirectX -FrameRate=85 +Network=Native -Sound=DirectX,DirectX7"
        " -Movie=DirectShow -ShowRenderAPI -ShowFPS -Disable3dfxSplash"
        " -aAllocIgnore=FastDynamicArray;FastDynamicArrayObj;Str;Bitmap;HashTable +Log=File:Err -StencilBits=8"
        " -LogFlush- -VBO";

    namespace
    {
        // The lengths are compared first, so "offset" does not pass for "off".
        bool EqualsNoCaseN(const char* text, size_t n, const char* word)
        {
            return std::strlen(word) == n && CompareNoCaseN(text, word, n) == 0;
        }

        // What a name of an option is made of; anything else in a name comes from a damaged or foreign file.
        bool IsOptionNameChar(unsigned char c)
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                   c == '.' || c == ':' || c == '/' || c >= 0x80;
        }

        // White space accepted by IsOptionSpace is let through although it may lie below 0x20.
        bool IsControlByte(unsigned char c) { return (c < 0x20 && !IsOptionSpace(char(c))) || c == 0x7F; }

        // Looks for lines that are no options while the tokens pass on to the store.
        struct OptionsFileCheck
        {
            Options* options;
            void (*store)(const OptionToken&, void*);
            // Start of the parsed text and the limit for walking back to a line start. The tokens
            // must point into this same text.
            const char* text;
            const char* firstBad = nullptr;
            int badLines = 0;
            const char* lastBadLine = nullptr;

            // A token that looks wrong is still stored; the check merely notes its line for the
            // warning.
            static void Sink(const OptionToken& token, void* context)
            {
                OptionsFileCheck& self = *static_cast<OptionsFileCheck*>(context);
                const char* where = nullptr;
                // The first bad byte ends both loops, so the value is looked at only when the name
                // is in order.
                for (size_t i = 0; i < token.nameLength && !where; ++i)
                    if (!IsOptionNameChar(static_cast<unsigned char>(token.name[i])))
                        where = token.name + i;
                for (size_t i = 0; i < token.valueLength && !where; ++i)
                    if (IsControlByte(static_cast<unsigned char>(token.value[i])))
                        where = token.value + i;
                if (where)
                {
                    const char* line = where;
                    while (line > self.text && line[-1] != '\n')
                        --line;
                    // Several bad tokens on one line count once, as they arrive one after the
                    // other and lead back to the same line start.
                    if (line != self.lastBadLine)
                        ++self.badLines;
                    self.lastBadLine = line;
                    if (!self.firstBad)
                        self.firstBad = line;
                }
                // Once a stop is asked for, the rest of a large file is only scanned, not stored.
                if (!Platform::StopRequested())
                    self.store(token, self.options);
            }
        };

        // A line of a file for a message: at most 48 characters, control and non-ASCII bytes as \xNN.
        std::string LineForMessage(const char* line)
        {
            std::string shown;
            // Counts bytes of the file, not characters shown: 48 escaped bytes give 192
            // characters.
            int n = 0;
            for (; *line && *line != '\n' && *line != '\r' && n < 48; ++line, ++n)
            {
                const unsigned char c = static_cast<unsigned char>(*line);
                // The backslash is escaped too, so a "\x" in the message always stands for a
                // converted byte.
                if (c < 0x20 || c >= 0x7F || c == '\\')
                {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
                    shown += escaped;
                }
                else
                    shown += char(c);
            }
            // The dots appear only when the limit cut the line, not when it ended by itself.
            if (*line && *line != '\n' && *line != '\r')
                shown += "...";
            return shown;
        }

        // Folder text with '/' separators and a trailing '/'.
        std::string FolderWithSlash(std::string folder)
        {
            // Gives folders one spelling so that they can be compared and have a file name
            // appended: "C:\Game" becomes "C:/Game/". An empty folder becomes "/", as needed for a
            // program directly in the root.
            for (char& c : folder)
                if (c == '\\')
                    c = '/';
            if (folder.empty() || folder.back() != '/')
                folder += '/';
            return folder;
        }
    }

    Options::~Options()
    {
        while (m_first)
        {
            // Read before the delete. The index holds plain pointers to the same entries and frees
            // nothing.
            Entry* next = m_first->next;
            delete m_first;
            m_first = next;
        }
        m_last = nullptr;
        m_count = 0;
        m_index.clear();
    }

    void Options::OnToken(const OptionToken& token, void* context)
    {
        Options& self = *static_cast<Options*>(context);
        TextBuffer name(token.name, static_cast<int>(token.nameLength));
        // Find lowers its key the same way; a name stored otherwise would never be found.
        ToLower1252(name.Chars(), name.Length());
        Entry* entry = self.Find(name.Text());
        if (!entry)
        {
            entry = new Entry;
            entry->name = static_cast<TextBuffer&&>(name);
            entry->previous = self.m_last;
            if (self.m_last)
                self.m_last->next = entry;
            else
                self.m_first = entry;
            self.m_last = entry;
            ++self.m_count;
            // The key is taken from the entry, because the local name was moved into it above.
            self.m_index.emplace(std::string(entry->name.Text(), size_t(entry->name.Length())), entry);
        }
        // A running token walk points into the old value.
        entry->cursor = nullptr;
        // With "Log" holding "File:Err", the token "+Log=Net:Diag" gives "File:Err,Net:Diag". A
        // '+' on an empty value simply assigns, so no leading comma appears.
        if (token.prefix == '+' && !entry->value.IsEmpty())
        {
            // The built-in plugin manifest adds hundreds of entries to one option: the value grows geometrically
            // in place, where a copy per entry made every start quadratic in the list's length.
            TextBuffer& value = entry->value;
            // Old text, comma and new text: 8 + 1 + 8 = 17 in the example above.
            const std::uint32_t joined = value.Length() + 1u + token.valueLength;
            if (joined >= value.Capacity())
                value.Resize(std::max(joined, 2u * value.Capacity()));
            // The token is a range inside a longer text, and Insert is given no length, so the
            // range is first copied into a text of its own.
            TextBuffer added(token.value, static_cast<int>(token.valueLength));
            value.Insert(",", value.Length());
            value.Insert(added.Text(), value.Length());
        }
        else
        {
            entry->value.AssignN(token.value, static_cast<int>(token.valueLength));
        }
    }

    void Options::Parse(const char* text) { ParseOptionsText(text, &Options::OnToken, this); }

    // A variable that is not set changes nothing.
    void Options::LoadEnvironment(const char* variable)
    {
        if (!variable)
            return;
        if (const char* value = std::getenv(variable))
            Parse(value);
    }

    // Option files are optional: a missing one, a folder or one that cannot be opened is passed
    // over without a message. Doubtful content is still loaded, but a warning goes to standard
    // error and into m_warnings.
    void Options::LoadFile(const char* path)
    {
        // Start-up is cut short by a stop signal: a large file is not read for a run that is ending.
        if (!path || !*path || Platform::StopRequested())
            return;
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec))
            return;
        File file;
        if (file.Open(path, kFileReadDetect | kFileOpenExisting) != kFileOk)
            return;
        file.Size();   // throws FileEx when the length cannot be read
        file.DetectByteOrderMark();
        std::vector<uint8_t> content;
        ReadFileToEnd(file, content);
        std::string bytes(content.begin(), content.end());
        if (file.GetTextMode() == 2)
        {
            // Stored in 16-bit characters: bring it to the engine's 8-bit characters first.
            std::string narrow;
            narrow.reserve(bytes.size() / 2);
            // Units are stored low byte first: the bytes 0x41 0x00 give 0x0041, the letter A. A
            // single byte left over at the end is dropped.
            for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            {
                char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
                // A zero unit ends the text, as a zero byte does for 8-bit files.
                if (unit == 0)
                    break;
                narrow += From16To1252(unit);
            }
            bytes.swap(narrow);
        }
        // The text ends at its first zero byte, as a zero-terminated text would.
        // Zero bytes that only pad the end are harmless; any text after one is binary content.
        size_t zero = bytes.find('\0');
        // "A=1" followed by zeros to the end gives no warning, while "A=1", a zero and "B=2" does.
        if (zero != std::string::npos && bytes.find_first_not_of('\0', zero) == std::string::npos)
            zero = std::string::npos;
        // The check keeps pointers into bytes, so bytes must not change until the warning is
        // built.
        OptionsFileCheck check{this, &Options::OnToken, bytes.c_str()};
        ParseOptionsText(bytes.c_str(), &OptionsFileCheck::Sink, &check);
        if (!check.firstBad && zero == std::string::npos)
            return;
        std::string warning = std::string("Options file ") + path + ": ";
        if (check.firstBad)
        {
            const char* line = check.firstBad;
            while (line > bytes.c_str() && line[-1] != '\n')
                --line;
            const long number = 1 + static_cast<long>(std::count(bytes.c_str(), line, '\n'));
            warning += "line " + std::to_string(number) + " \"" + LineForMessage(line) + "\" is not an option";
            if (check.badLines > 1)
                warning += " (and " + std::to_string(check.badLines - 1) + " more such lines)";
        }
        if (zero != std::string::npos)
        {
            if (check.firstBad)
                warning += "; ";
            const long number = 1 + static_cast<long>(std::count(bytes.begin(), bytes.begin() + long(zero), '\n'));
            warning += "binary content (a zero byte) on line " + std::to_string(number) + ", where reading stopped";
        }
        warning += "; is it damaged or not an options file?";
        std::fprintf(stderr, "%s\n", warning.c_str());
        m_warnings.push_back(warning);
    }

    // Sources loaded later override earlier ones: the environment first, then the program's
    // folder, then the working folder.
    void Options::LoadDefaultSources(const char* applicationName, const char* executablePath)
    {
        std::string exe = executablePath ? executablePath : "";
        for (char& c : exe)
            if (c == '\\')
                c = '/';
        size_t slash = exe.rfind('/');
        // A path without a slash means the current folder.
        std::string exeFolder = FolderWithSlash(slash == std::string::npos ? std::string(".") : exe.substr(0, slash));
        std::error_code ec;
        std::string work = FolderWithSlash(std::filesystem::current_path(ec).string());
        // Loading the same folder twice would append its '+' options twice.
        bool sameFolder = CompareNoCase(exeFolder.c_str(), work.c_str()) == 0;

        std::string stem = slash == std::string::npos ? exe : exe.substr(slash + 1);
        size_t dot = stem.rfind('.');
        // A dot in first place belongs to the name and is kept.
        if (dot != std::string::npos && dot != 0)
            stem.resize(dot);
        // Done after the extension is gone, so that the suffix is at the end: "Game_s.exe" becomes
        // "Game_s", then "Game", and its options are named "GameOptions".
        if (stem.size() >= 2 && stem.compare(stem.size() - 2, 2, "_s") == 0)
            stem.resize(stem.size() - 2);
        std::string stemOptions = stem + "Options";
        std::string appOptions = std::string(applicationName ? applicationName : "") + "Options";
        // When both names agree, each variable and file is read once, for the same reason as with
        // the folders.
        bool distinct = CompareNoCase(stemOptions.c_str(), appOptions.c_str()) != 0;

        LoadEnvironment("Options");
        LoadEnvironment(appOptions.c_str());
        if (distinct)
            LoadEnvironment(stemOptions.c_str());

        auto loadFolder = [&](const std::string& folder) {
            LoadFile((folder + appOptions + ".txt").c_str());
            if (distinct)
                LoadFile((folder + stemOptions + ".txt").c_str());
        };
        loadFolder(exeFolder);
        if (!sameFolder)
            loadFolder(work);
    }

    void Options::Init(const char* applicationName, const char* commandLine)
    {
        std::string exe = Platform::ExecutablePath();
        LoadDefaultSources(applicationName, exe.c_str());
        // Parsed last, so the command line overrides the environment and the files.
        Parse(commandLine ? commandLine : "");
    }

    // Null for a null or unknown name. The entry still belongs to this object, and token walks
    // change its cursor through the pointer.
    Options::Entry* Options::Find(const char* name) const
    {
        if (!name)
            return nullptr;
        std::string key(name);
        ToLower1252(key.data(), key.size());
        auto found = m_index.find(key);
        return found == m_index.end() ? nullptr : found->second;
    }

    // True also for an option whose value is empty.
    bool Options::Has(const char* name) const { return Find(name) != nullptr; }

    // Leaves out untouched when the option is missing; GetTextOr relies on the false to fill in
    // its default.
    bool Options::GetText(const char* name, TextBuffer& out) const
    {
        Entry* e = Find(name);
        if (!e)
            return false;
        out = e->value;
        return true;
    }

    // The result tells whether the option was present; out is filled in either case.
    bool Options::GetTextOr(const char* name, TextBuffer& out, const char* defaultValue) const
    {
        if (GetText(name, out))
            return true;
        out = defaultValue;
        return false;
    }

    bool Options::GetName(const char* name, PooledString& out) const
    {
        Entry* e = Find(name);
        if (!e)
            return false;
        out = PooledString(e->value.Text(), e->value.Length());
        return true;
    }

    bool Options::GetNameOr(const char* name, PooledString& out, const PooledString& defaultValue) const
    {
        if (GetName(name, out))
            return true;
        out = defaultValue;
        return false;
    }

    // Text after the digits is ignored: "12abc" gives 12. The default serves for a missing option
    // only, not for one without digits.
    bool Options::GetInt(const char* name, int& out, int defaultValue) const
    {
        Entry* e = Find(name);
        if (!e)
        {
            out = defaultValue;
            return false;
        }
        // Leading white space, an optional sign, then the leading digits; 0 when there are none.
        const char* p = e->value.Text();
        while (IsOptionSpace(*p))
            ++p;
        bool negative = *p == '-';
        if (*p == '+' || *p == '-')
            ++p;
        long long v = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
        {
            // Capping at INT_MAX + 1 in each round keeps the product far from overflowing, and
            // leaves room for the lowest int: "-9999999999" gives -2147483648, while "9999999999"
            // is cut to 2147483647 below.
            v = v * 10 + (*p - '0');
            if (v > static_cast<long long>(INT_MAX) + 1)
                v = static_cast<long long>(INT_MAX) + 1;
        }
        if (negative)
            v = -v;
        if (v > INT_MAX)
            v = INT_MAX;
        out = static_cast<int>(v);
        return true;
    }

    bool Options::GetFloat(const char* name, float& out, float defaultValue) const
    {
        Entry* e = Find(name);
        if (!e)
        {
            out = defaultValue;
            return false;
        }
        const char* p = e->value.Text();
        while (IsOptionSpace(*p))
            ++p;
        // from_chars accepts neither leading white space nor a plus sign, so both are skipped by
        // hand. Unlike strtof, it does not depend on the locale.
        if (*p == '+')
            ++p;
        float v = 0.0f;
        auto result = std::from_chars(p, p + std::strlen(p), v);
        // Text without a number, or a number out of range, gives 0 rather than the default. Text
        // after the number is ignored, so "85fps" gives 85.
        out = result.ec == std::errc() ? v : 0.0f;
        return true;
    }

    // An empty value or an unknown word gives the opposite of the default, so a caller whose
    // default is true gets false for a bare option. A leading '-' or '+' decides alone, whatever
    // follows it.
    bool Options::GetBool(const char* name, bool& out, bool defaultValue) const
    {
        Entry* e = Find(name);
        if (!e)
        {
            out = defaultValue;
            return false;
        }
        const char* v = e->value.Text();
        size_t n = e->value.Length();
        if (n == 0)
            out = !defaultValue;
        else if (v[0] == '-' || EqualsNoCaseN(v, n, "false") || EqualsNoCaseN(v, n, "off"))
            out = false;
        else if (v[0] == '+' || EqualsNoCaseN(v, n, "true") || EqualsNoCaseN(v, n, "on"))
            out = true;
        else
            out = !defaultValue;
        return true;
    }

    // The position is kept in the entry, so an option has one walk at a time, and beginning again
    // restarts it. For a missing option nothing is set, and the first request for a token returns
    // false.
    void Options::BeginTokens(const char* name, const char* separators)
    {
        Entry* e = Find(name);
        if (!e)
            return;
        e->separators = separators ? separators : "";
        e->cursor = e->value.Text();
    }

    // Yields a range inside the entry's value, valid until that value changes. With "," as
    // separator, "a , b" gives "a" and then "b".
    bool Options::NextTokenRange(const char* name, const char*& start, size_t& length)
    {
        Entry* e = Find(name);
        if (!e || !e->cursor)
            return false;
        const char* seps = e->separators.Text();
        const char* p = e->cursor;
        start = p;
        // strchr also finds the terminating zero, so the end of the text is tested first.
        while (*p && !std::strchr(seps, *p))
            ++p;
        const char* end = p;
        while (end > start && IsOptionSpace(end[-1]))
            --end;
        // An empty token ends the walk: this is the normal end of the text, and also the result
        // for a value that begins with a separator.
        if (end == start)
        {
            e->cursor = nullptr;
            return false;
        }
        length = static_cast<size_t>(end - start);
        // Separators and white space are skipped as one run, so "a,,b" gives "a" and "b" with no
        // empty token between them.
        while (*p && (std::strchr(seps, *p) || IsOptionSpace(*p)))
            ++p;
        e->cursor = p;
        return true;
    }

    bool Options::NextToken(const char* name, PooledString& out)
    {
        const char* start = nullptr;
        size_t length = 0;
        if (!NextTokenRange(name, start, length))
            return false;
        out = PooledString(start, length);
        return true;
    }

    // Copies the range, so the result outlives later changes of the option. When the walk is over,
    // out keeps its last value.
    bool Options::NextTokenText(const char* name, TextBuffer& out)
    {
        const char* start = nullptr;
        size_t length = 0;
        if (!NextTokenRange(name, start, length))
            return false;
        out.AssignN(start, static_cast<int>(length));
        return true;
    }
}
