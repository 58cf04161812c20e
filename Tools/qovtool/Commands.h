#pragma once
// The subcommands of qovtool. Each lives in its own Cmd*.cpp and is listed once in Commands.cpp.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace QovTool
{
    struct Command
    {
        const char* name;    // first word on the command line
        const char* usage;   // one or more lines for --help, without the program name
        int (*run)(int argc, char** argv);  // argv[0] is the subcommand's name
    };

    // The table ends with an entry whose name is null.
    extern const Command kCommands[];

    int CmdAnim(int argc, char** argv);
    int CmdArchive(int argc, char** argv);
    int CmdArt(int argc, char** argv);
    int CmdBridge(int argc, char** argv);
    int CmdCfil(int argc, char** argv);
    int CmdChunks(int argc, char** argv);
    int CmdCipher(int argc, char** argv);
    int CmdConfig(int argc, char** argv);
    int CmdDialog(int argc, char** argv);
    int CmdDialogs(int argc, char** argv);
    int CmdFly(int argc, char** argv);
    int CmdFont(int argc, char** argv);
    int CmdGl(int argc, char** argv);
    int CmdGrass(int argc, char** argv);
    int CmdHeightMap(int argc, char** argv);
    int CmdImage(int argc, char** argv);
    int CmdImageGen(int argc, char** argv);
    int CmdGame(int argc, char** argv);
    int CmdInput(int argc, char** argv);
    int CmdLandscape(int argc, char** argv);
    int CmdLevel(int argc, char** argv);
    int CmdPacks(int argc, char** argv);
    int CmdLoadtest(int argc, char** argv);
    int CmdTutorial(int argc, char** argv);
    int CmdMaterials(int argc, char** argv);
    int CmdLod(int argc, char** argv);
    int CmdMesh(int argc, char** argv);
    int CmdPfx(int argc, char** argv);
    int CmdPlugins(int argc, char** argv);
    int CmdPreview(int argc, char** argv);
    int CmdProfile(int argc, char** argv);
    int CmdRender(int argc, char** argv);
    int CmdScene(int argc, char** argv);
    int CmdShadow(int argc, char** argv);
    int CmdScores(int argc, char** argv);
    int CmdSound(int argc, char** argv);
    int CmdSpline(int argc, char** argv);
    int CmdStretch(int argc, char** argv);
    int SoundRender(int argc, char** argv);   // "sound render", CmdSoundRender.cpp
    int SoundPlay(int argc, char** argv);     // "sound play", CmdSoundPlay.cpp
    int SoundDef(const char* path);           // "sound def", CmdSoundDef.cpp
    int SoundSynth(const char* recipe, const char* out); // "sound synth", CmdSoundSynth.cpp
    int SoundVoices(int argc, char** argv);   // "sound voices", CmdSoundVoices.cpp
    // A synth recipe's text as a WAV file's bytes; false with the reason and its line (0: the whole recipe).
    bool SynthRecipeWave(const std::string& recipe, std::string& wav, int& line, std::string& error);
    // Samples in -1..1 at the synthesiser's 22050 Hz (interleaved when stereo) as a PCM WAV file's bytes.
    std::string PcmWave(const std::vector<double>& samples, int bits, int channels);
    // Interleaved stereo floats as a 16-bit PCM WAV file's bytes (CmdSoundRender.cpp).
    std::string SoundStereoWave(const std::vector<float>& samples, int rate);
    int CmdTexture(int argc, char** argv);
    int CmdUires(int argc, char** argv);
    int CmdPxl(int argc, char** argv);
    int CmdUi(int argc, char** argv);
    int CmdVp(int argc, char** argv);
    int CmdWater(int argc, char** argv);
    int CmdSky(int argc, char** argv);
    int CmdWorld(int argc, char** argv);

    // "WxH" with each side 1 to 8192 (CmdScene.cpp).
    bool ParseSize(const char* text, int& width, int& height);
    // "N,N,...": capability numbers 0 to 31 added to the mask as bits (CmdScene.cpp).
    bool ParseCapabilityList(const char* text, uint32_t& mask);

    // Writes a ".landscape" height block sampling height(x, y) at every node, the centre node at the origin, 5 m
    // apart (CmdLandscape.cpp). False with a one-line reason in error; a failure leaves any old file.
    bool WriteLandscape(const char* out, const std::function<float(float x, float y)>& height, std::string& error);

    // The text with the engine's "Data:" paths of a level written in the data folder the user gave (CmdLoadtest.cpp).
    std::string RealDataPaths(const std::string& text, const std::string& folder);

    // Prints "qovtool: FILE: WHAT" to standard error and returns the exit status for a failure. Control
    // characters (from file names or file contents) are shown as \xNN, never sent to the terminal.
    int Fail(const char* file, const char* what);
    std::string Printable(const char* text);
}
