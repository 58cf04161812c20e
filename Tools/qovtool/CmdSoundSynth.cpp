// qovtool sound synth RECIPE OUT.wav: the game's own sounds made from text recipes. A recipe is one statement a
// line ('#' starts a comment):
//     format BITS CHANNELS     8 or 16 bits, mono or stereo (the rate is always 22050 Hz)
//     length SECONDS
//     seed N                   the noise generator's start (fixed seeds give the same bytes on every build)
//     tone HZ GAIN [options]   a sine
//     chirp HZ0 HZ1 GAIN [options]   a sine swept linearly from HZ0 to HZ1 over the part's time
//     noise GAIN CUTOFF [options]    white noise through a one-pole low-pass at CUTOFF Hz
// options: from=S to=S (the part's time, default the whole sound), attack=S (linear rise), decay=S (exponential
// fall after the attack, time constant S), pan=P (-1 left to 1 right, stereo only). The parts are summed and
// clipped.
#include "Commands.h"
#include "ToolFiles.h"

#include "Qov/KernelStandard/Files/File.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace QovTool
{
    namespace
    {
        // The frequency limit of 11025 in SynthLine is half this rate, as a sine above that would
        // fold back to a lower tone. PcmWave writes the rate into the header, so the three belong
        // together.
        constexpr int kSynthRate = 22050;
        constexpr double kSynthPi = 3.14159265358979323846;

        // A negative end means the end of the sound. It is resolved in SynthWave and not while
        // reading, because the length line may come after the part. An attack or decay of 0 means
        // none.
        struct SynthPart
        {
            enum Kind { kTone, kChirp, kNoise } kind = kTone;
            double f0 = 0, f1 = 0, gain = 0, cutoff = 0;
            double from = 0, to = -1, attack = 0, decay = 0, pan = 0;
        };

        // The length starts below 0 so that SynthRecipeWave can tell when none was given. A
        // repeated format, length or seed replaces the earlier one, and the last holds for all
        // parts wherever it stands.
        struct SynthRecipe
        {
            int bits = 16, channels = 1;
            double length = -1;
            std::uint32_t seed = 1;
            std::vector<SynthPart> parts;
        };

        // strtod also accepts "inf" and "nan"; isfinite refuses both, since NaN would pass the two
        // plain comparisons after it.
        bool SynthNumber(const std::string& text, double low, double high, double& out)
        {
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            if (text.empty() || *end || !std::isfinite(v) || v < low || v > high)
                return false;
            out = v;
            return true;
        }

        // One statement; false with `why` set.
        bool SynthLine(const std::string& line, SynthRecipe& r, std::string& why)
        {
            // Splitting at white space also drops a carriage return at the end, so recipes with
            // Windows line ends read the same. A line with no words left is accepted and changes
            // nothing.
            std::istringstream in(line);
            std::vector<std::string> w;
            for (std::string t; in >> t;)
                w.push_back(t);
            if (w.empty())
                return true;
            const std::string& op = w[0];
            double v = 0;
            if (op == "format")
            {
                if (w.size() != 3 || (w[1] != "8" && w[1] != "16") || (w[2] != "mono" && w[2] != "stereo"))
                    return why = "format BITS CHANNELS: 8 or 16, mono or stereo", false;
                r.bits = w[1] == "8" ? 8 : 16;
                r.channels = w[2] == "mono" ? 1 : 2;
                return true;
            }
            if (op == "length")
            {
                if (w.size() != 2 || !SynthNumber(w[1], 0.001, 60.0, r.length))
                    return why = "length SECONDS: 0.001 to 60", false;
                return true;
            }
            if (op == "seed")
            {
                if (w.size() != 2 || !SynthNumber(w[1], 1, 4294967295.0, v))
                    return why = "seed N: a positive whole number", false;
                r.seed = std::uint32_t(v);
                return true;
            }
            SynthPart p;
            std::size_t next = 0;
            // A known word with a missing or out-of-range value fails its condition and ends in
            // the same error as an unknown one. The options start at next: in "chirp 200 800 0.5
            // decay=1" that is word 4.
            if (op == "tone" && w.size() >= 3 && SynthNumber(w[1], 1, 11025, p.f0) && SynthNumber(w[2], 0, 1, p.gain))
            {
                p.kind = SynthPart::kTone;
                next = 3;
            }
            else if (op == "chirp" && w.size() >= 4 && SynthNumber(w[1], 1, 11025, p.f0) &&
                     SynthNumber(w[2], 1, 11025, p.f1) && SynthNumber(w[3], 0, 1, p.gain))
            {
                p.kind = SynthPart::kChirp;
                next = 4;
            }
            else if (op == "noise" && w.size() >= 3 && SynthNumber(w[1], 0, 1, p.gain) &&
                     SynthNumber(w[2], 1, 11025, p.cutoff))
            {
                p.kind = SynthPart::kNoise;
                next = 3;
            }
            else
                return why = "not a statement: " + op + " (format, length, seed, tone, chirp, noise with their values)",
                       false;
            for (std::size_t i = next; i < w.size(); ++i)
            {
                const std::size_t eq = w[i].find('=');
                const std::string key = w[i].substr(0, eq), value = eq == std::string::npos ? "" : w[i].substr(eq + 1);
                // Every option needs an =. The smallest decay is 0.0001 because SynthWave divides
                // by it, so "decay=0" is refused; leaving the option out is the way to have no
                // decay.
                bool ok = eq != std::string::npos;
                if (ok && key == "from")
                    ok = SynthNumber(value, 0, 60, p.from);
                else if (ok && key == "to")
                    ok = SynthNumber(value, 0, 60, p.to);
                else if (ok && key == "attack")
                    ok = SynthNumber(value, 0, 60, p.attack);
                else if (ok && key == "decay")
                    ok = SynthNumber(value, 0.0001, 60, p.decay);
                else if (ok && key == "pan")
                    ok = SynthNumber(value, -1, 1, p.pan);
                else
                    ok = false;
                if (!ok)
                    return why = "bad option " + w[i] + " (from=, to=, attack=, decay=, pan=)", false;
            }
            r.parts.push_back(p);
            return true;
        }

        std::string SynthWave(const SynthRecipe& r)
        {
            const int frames = int(std::lround(r.length * kSynthRate));
            std::vector<double> mix(std::size_t(frames) * std::size_t(r.channels), 0.0);
            // One generator runs through all noise parts in recipe order, so adding or lengthening
            // one changes the noise of those after it. Tones and chirps do not draw from it.
            std::uint32_t state = r.seed;
            for (const SynthPart& p : r.parts)
            {
                const double to = p.to < 0 ? r.length : p.to;
                const int first = int(std::lround(p.from * kSynthRate));
                // A part that runs past the sound is cut at its end, and one that ends before it
                // starts adds nothing. The floor on span keeps the chirp's division away from
                // zero.
                const int last = std::min(frames, int(std::lround(to * kSynthRate)));
                const double span = std::max(1e-9, to - p.from);
                // The share of the way the filter moves toward each new value: a cutoff of 1000 Hz
                // gives 1 - exp(-0.285), about 0.248.
                const double alpha = 1.0 - std::exp(-2.0 * kSynthPi * p.cutoff / kSynthRate);
                double phase = 0, low = 0;
                for (int i = std::max(0, first); i < last; ++i)
                {
                    const double t = double(i - first) / kSynthRate;
                    // With attack=0.1 and decay=0.5 the envelope is 0.5 at 0.05 s, 1 at 0.1 s and
                    // about 0.37 at 0.6 s.
                    double env = p.attack > 0 && t < p.attack ? t / p.attack : 1.0;
                    if (p.decay > 0 && t > p.attack)
                        env *= std::exp(-(t - p.attack) / p.decay);
                    double s = 0;
                    if (p.kind == SynthPart::kNoise)
                    {
                        // Unsigned arithmetic wraps at 32 bits, which keeps the sequence the same
                        // on every machine. The upper 24 bits are then scaled: 0 gives -1, 8388608
                        // gives 0, and the largest value stays just below 1.
                        state = state * 1664525u + 1013904223u;
                        const double white = double(state >> 8) / double(1u << 23) - 1.0;
                        low += alpha * (white - low);
                        s = low;
                    }
                    else
                    {
                        // A chirp from 200 to 800 Hz over 2 s is at 350 Hz after 0.5 s. The phase
                        // is summed sample by sample, because the sine of the current frequency
                        // times t would sweep too far.
                        const double f = p.kind == SynthPart::kTone ? p.f0 : p.f0 + (p.f1 - p.f0) * (t / span);
                        phase += 2.0 * kSynthPi * f / kSynthRate;
                        s = std::sin(phase);
                    }
                    s *= p.gain * env;
                    if (r.channels == 1)
                        mix[std::size_t(i)] += s;
                    else
                    {
                        // Panning lowers only the far side: pan=0.5 gives left 0.5 and right 1,
                        // and pan=0 leaves both at 1. A mono sound ignores it.
                        mix[std::size_t(i) * 2] += s * std::min(1.0, 1.0 - p.pan);
                        mix[std::size_t(i) * 2 + 1] += s * std::min(1.0, 1.0 + p.pan);
                    }
                }
            }
            return PcmWave(mix, r.bits, r.channels);
        }
    }

    std::string PcmWave(const std::vector<double>& mix, int bits, int channels)
    {
        const int bytes = bits / 8;
        const std::uint32_t dataSize = std::uint32_t(mix.size()) * std::uint32_t(bytes);
        std::string w;
        auto put = [&w](std::uint32_t v, int n) {
            for (int i = 0; i < n; ++i)
                w.push_back(char((v >> (8 * i)) & 0xFF));
        };
        w += "RIFF";
        // Chunks have even length, so odd data gets a zero byte at the end. The RIFF size counts
        // that byte and the data size does not: 1103 frames of 8-bit mono give 1103 for the data
        // and 36 + 1103 + 1 = 1140 here.
        put(36 + dataSize + (dataSize & 1), 4);
        w += "WAVEfmt ";
        put(16, 4);
        put(1, 2);
        put(std::uint32_t(channels), 2);
        put(kSynthRate, 4);
        put(std::uint32_t(kSynthRate * channels * bytes), 4);
        put(std::uint32_t(channels * bytes), 2);
        put(std::uint32_t(bits), 2);
        w += "data";
        put(dataSize, 4);
        for (double s : mix)
        {
            // Clipped before scaling so that a loud sum cannot wrap round. 8-bit WAV is unsigned,
            // so -1, 0 and 1 become 1, 128 and 255. 16-bit is signed, and the mask keeps the low
            // half of a negative number: -1 becomes 0x8001.
            s = std::max(-1.0, std::min(1.0, s));
            if (bits == 8)
                put(std::uint32_t(std::lround(128.0 + s * 127.0)), 1);
            else
                put(std::uint32_t(std::int32_t(std::lround(s * 32767.0))) & 0xFFFF, 2);
        }
        if (dataSize & 1)
            w.push_back(0);
        return w;
    }

    // The line is set only on failure: the number of the bad statement, counted from 1, or 0 when
    // the recipe as a whole lacks something. The wave is written only on success.
    bool SynthRecipeWave(const std::string& text, std::string& wav, int& line, std::string& error)
    {
        SynthRecipe recipe;
        std::istringstream lines(text);
        int number = 0;
        for (std::string statement; std::getline(lines, statement);)
        {
            ++number;
            statement = statement.substr(0, statement.find('#'));
            if (!SynthLine(statement, recipe, error))
            {
                line = number;
                return false;
            }
        }
        if (recipe.length <= 0 || recipe.parts.empty())
        {
            line = 0;
            error = "a recipe needs a length and at least one tone, chirp or noise";
            return false;
        }
        wav = SynthWave(recipe);
        return true;
    }

    int SoundSynth(const char* recipePath, const char* out)
    {
        std::string text, error, wav;
        if (!ReadWhole(recipePath, Qov::kFileReadPlain, text, error))
            return Fail(recipePath, error.c_str());
        int line = 0;
        // A line number above 0 is added to the path, as in "recipe.txt:12"; with 0 the path
        // stands alone. The joined string is a temporary, but it lives until Fail has returned.
        if (!SynthRecipeWave(text, wav, line, error))
            return Fail(line ? (std::string(recipePath) + ":" + std::to_string(line)).c_str() : recipePath, error.c_str());
        if (!SaveWhole(out, Qov::kFileWrite, wav, error))
            return Fail(out, error.c_str());
        return 0;
    }
}
