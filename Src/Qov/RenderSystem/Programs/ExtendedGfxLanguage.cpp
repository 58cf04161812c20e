/*
 * Feeds program source to Parse, either from text in memory or from a file, and keeps the register
 * bindings and names that belong to a program. Both compile routes can apply text substitutions
 * first and then parse from a MemoryFile. File problems are reported as diagnostics and turned
 * into a false result.
 */
#include "Qov/RenderSystem/Programs/ExtendedGfxLanguage.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"

#include <cstring>

namespace Qov
{
    // Pairs are applied in order, each to the result of the one before, so order matters: "A B"
    // with A to B and then B to C becomes "B B" and finally "C C".
    void ApplySubstitutions(std::string& text, const StringPairArray& substitutions)
    {
        for (const auto& [pattern, replacement] : substitutions)
        {
            // An empty pattern matches at every position without moving forward, so the loop below
            // would never end.
            if (pattern.empty())
                continue;
            // Built in one pass: the search goes on after each replaced occurrence, never inside a replacement.
            std::size_t at = text.find(pattern);
            if (at == std::string::npos)
                continue;
            std::string out;
            out.reserve(text.size());
            std::size_t from = 0;
            for (; at != std::string::npos; at = text.find(pattern, from))
            {
                out.append(text, from, at - from);
                out += replacement;
                from = at + pattern.size();
            }
            out.append(text, from, std::string::npos);
            text.swap(out);
        }
    }

    ExtendedGfxLanguage::ExtendedGfxLanguage(Display* display) : m_display(display) {}

    ExtendedGfxLanguage::~ExtendedGfxLanguage() = default;

    // Null text fails, while an empty string is still parsed with length 0. The path given to
    // Parse is the fixed name "built-in", as there is no file.
    bool ExtendedGfxLanguage::CompileText(const PooledString& name, const char* text,
                                          const StringPairArray* substitutions)
    {
        static const PooledString builtIn("built-in");
        if (!text)
            return false;
        MemoryFile file;
        // Declared at function scope so that the characters given to Attach stay valid until Parse
        // has returned.
        std::string copy;
        if (substitutions)
        {
            copy = text;
            ApplySubstitutions(copy, *substitutions);
            file.Attach(copy.data(), int(copy.size()));
        }
        else
            file.Attach(text, int(std::strlen(text)));
        return Parse(file, name, builtIn);
    }

    namespace
    {
        // The file that holds a program path of a database: the path itself or its ".txt" form, the newer of the
        // two when both exist. Empty when neither does.
        std::string FindGfxProgramFile(ResourceDatabase* database, const char* path)
        {
            char plain[1024];
            char descriptor[1024];
            std::string withTxt = std::string(path) + ".txt";
            // A path that cannot be qualified or does not fit the buffer counts as a file that
            // does not exist.
            const bool plainOk = database ? database->Qualify(plain, sizeof plain, path)
                                          : FormatText(plain, sizeof plain, "%s", path) >= 0;
            const bool descriptorOk = database ? database->Qualify(descriptor, sizeof descriptor, withTxt.c_str())
                                               : FormatText(descriptor, sizeof descriptor, "%s", withTxt.c_str()) >= 0;
            std::int64_t plainTime = 0, descriptorTime = 0;
            const bool hasPlain = plainOk && File::GetTime(plain, plainTime);
            const bool hasDescriptor = descriptorOk && File::GetTime(descriptor, descriptorTime);
            // Equal times favour the plain path: 100 against 100 picks it, while 99 against 100
            // picks the ".txt" form.
            if (hasPlain && (!hasDescriptor || plainTime >= descriptorTime))
                return plain;
            if (hasDescriptor)
                return descriptor;
            return {};
        }
    }

    bool ExtendedGfxLanguage::CompileFile(ResourceDatabase* database, const PooledString& name,
                                          const PooledString& path, const StringPairArray* substitutions)
    {
        // Only used for loading; diagnostics and Parse get the path as requested, so they do not
        // show which of the two forms was read.
        const std::string file = FindGfxProgramFile(database, path.Text());
        MemoryFile input;
        try
        {
            if (file.empty() || input.Load(file.c_str(), kFileReadDetect) != kFileOk)
            {
                ReportGfxDiagnostic(
                    ComposeGfxDiagnostic(path.Text(), name.Text(), 0, "The program file cannot be read.").c_str());
                return false;
            }
        }
        catch (const Exception&)
        {
            ReportGfxDiagnostic(
                ComposeGfxDiagnostic(path.Text(), name.Text(), 0, "The program file cannot be read.").c_str());
            return false;
        }
        if (!substitutions)
            return Parse(input, name, path);
        // Built from pointer and size, so the loaded data needs no terminating zero.
        std::string copy(reinterpret_cast<const char*>(input.GetData()), std::size_t(input.GetSize()));
        ApplySubstitutions(copy, *substitutions);
        MemoryFile substituted;
        substituted.Attach(copy.data(), int(copy.size()));
        return Parse(substituted, name, path);
    }

    // These defaults touch no device: loading and realising succeed without doing anything, while
    // Begin, End and AcceptsApi answer false.
    bool ExtendedGfxLanguage::LoadNative(const PooledString&, const char*) { return true; }
    bool ExtendedGfxLanguage::Realise() { return true; }
    bool ExtendedGfxLanguage::Begin() { return false; }
    bool ExtendedGfxLanguage::End() { return false; }
    bool ExtendedGfxLanguage::AcceptsApi(const PooledString&) { return false; }

    // Drops a trailing ".txt" so both forms of a program file share one source name:
    // "shaders/glow.txt" becomes "shaders/glow". The length test keeps the comparison from
    // starting before the text, and case matters.
    void ExtendedGfxLanguage::SetSourceName(const PooledString& path)
    {
        const char* text = path.Text();
        const std::size_t length = path.Length();
        if (length >= 4 && std::strcmp(text + length - 4, ".txt") == 0)
            m_sourceName = PooledString(text, length - 4);
        else
            m_sourceName = path;
    }

    void ExtendedGfxLanguage::AddBinding(const PooledString& name, int32_t firstIndex, bool alias, int32_t count)
    {
        if (m_bindings.size() == m_bindings.capacity())
            m_bindings.reserve((m_bindings.size() + 4) / 3 * 3);
        m_bindings.push_back(ProgramBinding{name, alias, firstIndex, count});
    }

    // Skips aliases and returns the first match in the order added, or -1 when there is none.
    int ExtendedGfxLanguage::FindRegisterIndex(const PooledString& name) const
    {
        for (const ProgramBinding& binding : m_bindings)
            if (binding.name == name && !binding.alias)
                return binding.firstIndex;
        return -1;
    }

    // Replaces the bindings instead of merging them. The display pointer is copied as it is, so
    // both objects then use the same display.
    void ExtendedGfxLanguage::CopyFrom(const ExtendedGfxLanguage& other)
    {
        if (&other == this)
            return;
        m_display = other.m_display;
        m_text = other.m_text;
        m_sourceName = other.m_sourceName;
        m_name = other.m_name;
        m_registryKey = other.m_registryKey;
        m_generation = other.m_generation;
        m_bindings = other.m_bindings;
    }
}
