// qovtool sound voices RECIPE --data DIR [--silent]: the spoken lines of the lessons in a level recipe. Every step
// that speaks its default voice "Tut<n>_<step>" gets the 2-D sound definition DIR/Sound/<voice>.sound.txt and
// DIR/Sound/Wav/<voice>.wav (mono, 16 bits, 22050 Hz): its text and note read aloud by espeak-ng when the library
// is installed, else (or with --silent) half a second of silence from a synth recipe, so a machine without it still
// builds a game whose lessons play.
//
// espeak-ng is loaded into this process once for all the voices: starting its program takes longer than speaking
// a step, and a build makes a few dozen of them.
#include "Commands.h"
#include "LevelRecipe.h"
#include "ToolFiles.h"

#include "Qov/KernelStandard/Files/File.h"
#include "Qov/Platform/SharedLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace QovTool
{
    namespace
    {
        constexpr int kVoiceRate = 22050;
        const char kVoicesUsage[] = "usage: qovtool sound voices RECIPE --data DIR [--silent]";
        const char kVoiceSilence[] = "format 16 mono\nlength 0.5\ntone 440 0\n";

        // The few calls of espeak-ng's C interface that speaking to memory needs, as its library exports them.
        class Speaker
        {
        public:
            // The library stays loaded until the process ends: espeak-ng still holds a few blocks after it is
            // terminated, which unloading it would turn into leaks.
            ~Speaker()
            {
                if (m_terminate)
                    m_terminate();
            }

            // False when the library is missing or does not start; it then speaks nothing.
            bool Open()
            {
                m_library = Qov::Platform::OpenSharedLibrary("libespeak-ng.so.1");
                if (!m_library)
                    return false;
                auto find = [this](auto& function, const char* name) {
                    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                        Qov::Platform::FindSharedLibrarySymbol(m_library, name));
                    return function != nullptr;
                };
                Initialize initialize = nullptr;
                SetCallback setCallback = nullptr;
                SetVoice setVoice = nullptr;
                Terminate terminate = nullptr;
                if (!find(initialize, "espeak_Initialize") || !find(setCallback, "espeak_SetSynthCallback") ||
                    !find(setVoice, "espeak_SetVoiceByName") || !find(m_synth, "espeak_Synth") ||
                    !find(terminate, "espeak_Terminate"))
                    return false;
                // Synchronous output to the callback; a missing data folder must not end this process.
                m_rate = initialize(kOutputSynchronous, 0, nullptr, kInitializeDontExit);
                if (m_rate <= 0)
                    return false;
                m_terminate = terminate;
                setCallback(&Collect);
                return setVoice("en") == 0;
            }

            // The text's samples at kVoiceRate; false when espeak-ng fails on it.
            bool Speak(const std::string& text, std::vector<double>& samples)
            {
                std::vector<short> spoken;
                s_collected = &spoken;
                const int result = m_synth(text.c_str(), text.size() + 1, 0, kPositionCharacter, 0, kCharsUtf8,
                                           nullptr, nullptr);
                s_collected = nullptr;
                if (result != 0)
                    return false;
                samples = Resampled(spoken, m_rate);
                return true;
            }

        private:
            // espeak-ng's enumerations and flags as its interface fixes them.
            static constexpr int kOutputSynchronous = 2;
            static constexpr int kInitializeDontExit = 0x8000;
            static constexpr int kPositionCharacter = 1;
            static constexpr unsigned kCharsUtf8 = 1;
            using Initialize = int (*)(int output, int bufferMs, const char* path, int options);
            using Callback = int (*)(short* samples, int count, void* events);
            using SetCallback = void (*)(Callback);
            using SetVoice = int (*)(const char* name);
            using Synth = int (*)(const void* text, std::size_t size, unsigned position, int positionType,
                                  unsigned endPosition, unsigned flags, unsigned* id, void* userData);
            using Terminate = int (*)();

            static int Collect(short* samples, int count, void*)
            {
                if (samples && count > 0 && s_collected)
                    s_collected->insert(s_collected->end(), samples, samples + count);
                return 0;
            }

            // Linear interpolation to kVoiceRate (espeak-ng's own voices already speak at it).
            static std::vector<double> Resampled(const std::vector<short>& in, int rate)
            {
                std::vector<double> out;
                if (in.empty())
                    return out;
                const std::size_t n = std::size_t(std::llround(double(in.size()) * kVoiceRate / rate));
                out.resize(n);
                for (std::size_t i = 0; i < n; ++i)
                {
                    const double at = double(i) * rate / kVoiceRate;
                    const std::size_t k = std::min(std::size_t(at), in.size() - 1);
                    const double next = k + 1 < in.size() ? in[k + 1] : in[k];
                    out[i] = (in[k] + (next - in[k]) * (at - double(k))) / 32767.0;
                }
                return out;
            }

            static inline std::vector<short>* s_collected = nullptr;
            void* m_library = nullptr;
            Synth m_synth = nullptr;
            Terminate m_terminate = nullptr;
            int m_rate = 0;
        };

        struct Voice
        {
            std::string name, words, level;
        };

        // The steps that speak their default voice, in recipe order; false with the fault in error.
        bool CollectVoices(const std::vector<LevelRecipe>& recipes, std::vector<Voice>& voices, std::string& error)
        {
            std::map<std::string, std::string> owner;
            for (const LevelRecipe& r : recipes)
            {
                std::string script;
                std::vector<LessonStep> steps;
                if (!ReadLesson(r, script, steps, error))
                    return false;
                for (const LessonStep& step : steps)
                {
                    if (step.ownVoice)
                        continue;
                    const auto [at, added] = owner.emplace(step.voice, r.Name());
                    if (!added)
                    {
                        error = r.where + ": the voice " + step.voice + " of the step \"" + step.name +
                                "\" is already spoken in " + at->second;
                        return false;
                    }
                    std::string words = step.text;
                    if (!step.note.empty())
                        words += (words.empty() ? "" : " ") + step.note;
                    voices.push_back({step.voice, words, r.Name()});
                }
            }
            return true;
        }
    }

    int SoundVoices(int argc, char** argv)
    {
        const char* recipePath = argc >= 3 ? argv[2] : nullptr;
        std::string data;
        bool silent = false;
        for (int i = 3; i < argc; ++i)
        {
            if (!std::strcmp(argv[i], "--data") && i + 1 < argc)
                data = argv[++i];
            else if (!std::strcmp(argv[i], "--silent"))
                silent = true;
            else
                return Fail("sound", kVoicesUsage);
        }
        if (!recipePath || data.empty())
            return Fail("sound", kVoicesUsage);

        std::string text, error;
        std::vector<LevelRecipe> recipes;
        std::vector<Voice> voices;
        if (!ReadWhole(recipePath, Qov::kFileReadPlain, text, error))
            return Fail(recipePath, error.c_str());
        if (!ParseLevelRecipes(recipePath, text, recipes, error) || !CollectVoices(recipes, voices, error))
        {
            std::fprintf(stderr, "qovtool: %s\n", error.c_str());
            return 1;
        }

        Speaker speaker;
        const bool speaking = !silent && speaker.Open();
        if (!silent && !speaking)
            std::printf("espeak-ng is not installed: each voice is half a second of silence\n");
        std::string silence;
        int line = 0;
        if (!SynthRecipeWave(kVoiceSilence, silence, line, error))
            return Fail("sound voices", error.c_str());

        const std::filesystem::path sounds = std::filesystem::path(data) / "Sound";
        std::error_code ec;
        std::filesystem::create_directories(sounds / "Wav", ec);
        for (const Voice& v : voices)
        {
            std::vector<double> samples;
            if (speaking && !v.words.empty() && !speaker.Speak(v.words, samples))
                std::printf("%s: espeak-ng did not speak %s: it is silent\n", v.level.c_str(), v.name.c_str());
            const std::string wav = samples.empty() ? silence : PcmWave(samples, 16, 1);
            const std::string definition = "*SOUND_DEFINITION\n{\n    *FILE Sound/Wav/" + v.name + ".wav\n}\n";
            const std::string wavPath = (sounds / "Wav" / (v.name + ".wav")).string();
            const std::string definitionPath = (sounds / (v.name + ".sound.txt")).string();
            if (!SaveWhole(wavPath.c_str(), Qov::kFileWrite, wav, error))
                return Fail(wavPath.c_str(), error.c_str());
            if (!SaveWhole(definitionPath.c_str(), Qov::kFileWrite, definition, error))
                return Fail(definitionPath.c_str(), error.c_str());
        }
        return 0;
    }
}
