#include "Commands.h"

namespace QovTool
{
    // One line per subcommand; keep them sorted by name.
    const Command kCommands[] = {
        {"anim",
         "anim gen RECIPE OUT.kin [--version 101|100|50|20|1] | anim info FILE [--keys]\n"
         "  anim pose MESH ANIM [--time T] [--step DT] [--flags F] [--speed S]   (prints \"bone NAME X Y Z\" and\n"
         "  \"vertex CHUNK INDEX X Y Z\" of the mesh skinned on the processor)",
         CmdAnim},
        {"archive", "archive create [--store] ARCHIVE FILE... | list ARCHIVE | extract ARCHIVE NAME OUT", CmdArchive},
        {"art",
         "art build RECIPE OUTDIR   (draws the recipe's pictures and writes them below OUTDIR: sprite atlases and\n"
         "  descriptors, pictures, cursors, image fonts, icon and bitmap-border descriptors)",
         CmdArt},
        {"bridge",
         "bridge programs [--constants N] [--cap12 0|1]   (prints \"capacity N\", then the bridge programs'\n"
         "  substitutions, one \"PATTERN REPLACEMENT\" pair a line)\n"
         "  bridge source | bridge combiner NAME   (the bridge's built-in program texts)",
         CmdBridge},
        {"cfil", "cfil pack|unpack IN OUT", CmdCfil},
        {"chunks", "chunks FILE", CmdChunks},
        {"cipher", "cipher encrypt|decrypt (--key TEXT | --key-hex HEX) IN OUT", CmdCipher},
        {"config",
         "config convert IN OUT --text|--binary [--compressed]\n"
         "  config checksum IN [--skip NAME]\n"
         "  config dump IN",
         CmdConfig},
        {"dialog", "dialog check FILE | dump FILE | resave IN OUT   (a dialog description: checksum and classes; the built tree; written back)", CmdDialog},
        {"dialogs",
         "dialogs --data DIR [NAME...]   (loads each page layout Interface/NAME, default every one of the folder\n"
         "  and every one the game's pages use, on the null display: \"DIALOG NAME CLASS X Y W H\" per named region\n"
         "  at 1024 x 768, then \"missing DIALOG NAME\" per name the game's pages look up that it lacks; exit 1 when\n"
         "  one is missing or a layout does not load or has no file)",
         CmdDialogs},
        {"fly", "fly FILE --dt DT --steps N   (prints \"RUNNING X Y Z QX QY QZ QW\" per update of a fly-through)",
         CmdFly},
        {"font",
         "font measure --data DIR FONT TEXT [--width W] [--flags F]   (prints \"width W height H\", or with --width\n"
         "  \"height H\")\n"
         "  font render --data DIR FONT TEXT OUT.tga --size WxH [--align A] [--flags F]\n"
         "  font osd [--data DIR] NAME OUT.tga   (the OSD font's 512 x 512 atlas; prints \"lineheight H\" and\n"
         "  \"widths\" with the 256 widths)\n"
         "  font console [--data DIR] FONT SHOT.tga [--size WxH] LINE...   (an 80 x 30 console at (5, 50) on the\n"
         "  OpenGL display, grabbed after two frames)",
         CmdFont},
        {"game",
         "game run --data DIR [--option OPT]... [SCRIPT|-]   (the game on the null display over a data folder: input\n"
         "  replay lines with frame [N], click, rect and screen; prints each page switch)",
         CmdGame},
        {"gl",
         "gl info [OPTION...]   (opens the OpenGL display and prints what it found)\n"
         "  gl shot SCENE OUT.tga [--size WxH] [--colour R,G,B] [--stats] [OPTION...]   (SCENE: clear, draw,\n"
         "  textures, texture-programs)",
         CmdGl},
        {"grass",
         "grass --data DIR (--pack F --level N | --source NAME --config NAME [--at X,Y,Z]) [--seed S]   (grass\n"
         "  on the null display: \"patch I blades B centre X Y Z\", \"field X Y R\", \"result 0|1\")\n"
         "  grass geom OUT BLOCK...   (a grass geometry file; BLOCK: x,y,z,r,g,b,a per vertex)\n"
         "  grass gen RECIPE OUT   (a grass geometry file of the recipe's \"Grid\" blocks)\n"
         "  grass source   (the grass's built-in vertex-program text)",
         CmdGrass},
        {"heightmap",
         "heightmap --data DIR --pack F --level N [--point C,R ...]   (the level's ground on the null display:\n"
         "  \"chunk I J points P triangles T\", \"sheet K MATERIAL Z\", per point \"normal C R NX NY NZ\" and\n"
         "  \"colour C R R G B A\")",
         CmdHeightMap},
        {"image",
         "image info FILE | image convert IN OUT   (IN: .tga, .bmp or .pcx; OUT: .bmp or .tga)\n"
         "  image gen RECIPE OUT.tga   (flat, checker, stripes or noise)",
         CmdImage},
        {"input",
         "input names   (the control-name table)\n"
         "  input replay [--raw] [--emulate mouse|joystick] [--option OPT]... FILE|-   (scripted desktop events\n"
         "    through the input system; with --emulate also the events of a key-driven emulator)",
         CmdInput},
        {"landscape", "landscape RECIPE OUT   (a level's height block from a height profile)", CmdLandscape},
        {"level",
         "level build RECIPE --data DIR [--solutions DIR]   (the pack levels of a site recipe, with their\n"
         "  reference designs as complete levels under the solutions folder)",
         CmdLevel},
        {"loadtest",
         "loadtest --data DIR [--profile P] --pack F --level N [--steps S] [--max-time T] [--dump]\n"
         "  [--dump-every N] [--save-score]",
         CmdLoadtest},
        {"lod",
         "lod build DESCRIPTOR OUT.lm | lod info FILE   (FILE: .lm or .lm.txt)\n"
         "  lod select T1,T2,... [--offset O] [--start L] VALUE...   (prints the level chosen after each value)",
         CmdLod},
        {"materials",
         "materials formats   (the packed vertex records: name, stride, layout, nml, kind:offset...)\n"
         "  materials render SCENE (--out IMAGE.tga | --trace) [--frames N]",
         CmdMaterials},
        {"mesh",
         "mesh gen RECIPE OUT.im|OUT.pfo ... | mesh info FILE | mesh resave IN OUT ...\n"
         "  (gen and resave take several pairs, each in turn; the first failure's status is the run's)\n"
         "  mesh pick FILE OX OY OZ DX DY DZ   (prints \"hit CHUNK FACE X Y Z\" or \"none\")",
         CmdMesh},
        {"pfx",
         "pfx dump FILE [--data DIR]   (a particle-effect file's parse tree, then the loaded effect's values or\n"
         "  \"load: failed\"; the database over DIR, FILE's folder by default)\n"
         "  pfx steps NAME --data DIR [--steps N] [--dt S] [--clock MS] [--dump]   (runs the effect on the null\n"
         "  display: \"step I live L result R\" per update, with --dump \"particle I X Y Z VX VY VZ AGE\")\n"
         "  pfx info FILE   (the effect's texture-frame animation: \"type T animation on|off\", \"frame I TIME U0 V0 U1 V1\",\n"
         "  \"at F INDEX\" for F = 0 to 1 in tenths)\n"
         "  pfx run FILE --time S [--seed N]   (\"particles N\" after S seconds of 0.02 s steps, then the first ten\n"
         "  as \"particle I X Y Z AGE FRAME\")",
         CmdPfx},
        {"plugins", "plugins [--create GROUP NAME]   (GROUP: a group name or GUID)", CmdPlugins},
        {"preview",
         "preview --data DIR --pack F --level N --out FILE [--size WxH] [--daytime T] [--time S] [--null]\n"
         "  [--no-shadows] [--no-grass-wind] [--stats] [--log FILE] [OPTION...]   (renders the level's preview\n"
         "  image, .tga or .bmp, 330x224 by default; --time moves the grass's wind clock too, --no-grass-wind keeps\n"
         "  the grass still; --stats prints the frame's draw counts as gl shot --stats does; --log copies the\n"
         "  engine's log lines of the run to FILE)",
         CmdPreview},
        {"packs", "packs --data DIR   (every pack's levels with code, UId, budget, limits and phases)", CmdPacks},
        {"profile",
         "profile show --data DIR --profile NAME   (a player's profile file: the switches, the architect,\n"
         "  \"checksum: ok|bad|missing\" and \"progress:\" with the unlocked level codes in order)",
         CmdProfile},
        {"pxl", "pxl compile FILE [--backend ati|nv] [--load]   (the GL calls or program text of a texture program)",
         CmdPxl},
        {"render",
         "render check [--null] [--deny-cap LIST] [OPTION...]   (starts the game's render kernel; prints the\n"
         "  capabilities and adapter it checked and \"start: ok\", or \"start: refused\" with exit status 3)",
         CmdRender},
        {"scene",
         "scene render RECIPE OUT.tga [--size WxH] [--frames N] [--deny-cap LIST] [--reflection-out FILE.tga] [OPTION...]\n"
         "  scene pick RECIPE X Y [--size WxH]   (prints \"hit NAME X Y Z\" or \"none\")\n"
         "  scene project RECIPE X Y Z [MARGIN]   (prints \"screen SX SY SZ 1|0\")\n"
         "  scene select RECIPE --from PX,PY --to PX,PY [--size WxH] [--plane-y Y] [--depth D]\n"
         "    (the editor's box selection dragged between two pixels: \"bounds X0 Y0 Z0 X1 Y1 Z1\", \"boxes shown|hidden\")",
         CmdScene},
        {"scores", "scores --data DIR   (lists the score table, rebuilt from the level files when needed)", CmdScores},
        {"shadow",
         "shadow info MESH (--parallel DX DY DZ | --point X Y Z)   (the shadow-volume geometry of the mesh and one\n"
         "  light's silhouette, program index lists and extruded mesh)",
         CmdShadow},
        {"sky",
         "sky --data DIR --pack F --level N [--daytime T] [--time S] [--gl] [OPTION...]   (the level's sky at the\n"
         "  time of day after S seconds: \"limits MIN MAX\", each colour track (\"SkyAmbient R G B A\" or \"-\"),\n"
         "  \"fog sky|air|water MODE DENSITY START END R G B A\", \"WaterColor R G B A\", \"layer KIND\" in build\n"
         "  order, \"plane I scroll U V fade F\" per cloud plane, \"sun X Y Z\" and \"sun-light QX QY QZ QW\")",
         CmdSky},
        {"sound",
         "sound info FILE | sound decode FILE OUT [--skip N] [--chunk N] [--cached]   (PCM as decoded, no header)\n"
         "  | sound synth RECIPE OUT.wav | sound voices RECIPE --data DIR [--silent]   (the lessons' spoken steps of a\n"
         "  level recipe: DIR/Sound/Tut<n>_<step>.sound.txt and its WAV, spoken by espeak-ng or, without it or with\n"
         "  --silent, 0.5 s of silence)\n"
         "  | sound render FILE... --out OUT.wav [--seconds S] [--rate HZ] [--stream-ms N] [--loop] [--gain G]\n"
         "  [--fade-in MS] [--stop-at MS] [--fade-out MS]   (played by the sound driver on the loopback device)\n"
         "  | sound play --out OUT.wav [--seconds S] [--rate HZ] [--max-sounds N] [--stream-ms N] [--listener X,Y,Z]\n"
         "  ITEM...   (ITEM: FILE[@X,Y,Z][,loop][,delay=MS][,gain=G][,min=D][,max=D][,cutout]; played by the sound\n"
         "  kernel on the loopback device)",
         CmdSound},
        {"spline", "spline eval FILE X...   (prints \"X PX PY PZ\" per X)", CmdSpline},
        {"stretch",
         "stretch --data DIR --type NAME --length L [--shadow] [--gl]   (the type's mesh, or shadow mesh, rebuilt for\n"
         "  the length: \"mesh-length E\", \"copies n\", \"remainder r\", \"vertices V\", \"triangles T\",\n"
         "  \"extent X0 X1\" and for bending chunks \"weights W0 W1\"; \"not rebuilt: REASON\" with exit status 1;\n"
         "  --gl on the OpenGL display, whose programs draw the cable's bending chunks: the null display runs none)",
         CmdStretch},
        {"texture", "texture build DESCRIPTOR OUT | texture info FILE", CmdTexture},
        {"tutorial",
         "tutorial --data DIR --pack F --level N [--profile P]   (a level's lesson: each step with its texts, voice,\n"
         "  arrows and conditions, then \"end STEP -> NAME\" for a name without a step and \"cycle A -> B -> A\" for\n"
         "  steps whose conditions can hold together; exit 1 without a \"Start\" step)",
         CmdTutorial},
        {"uires",
         "uires draw --data DIR RESOURCE WxH OUT.tga [--text T]   (an icon with the text, or a bitmap border)\n"
         "  uires gen RECIPE OUT.tga   (size, fill, rect, polygon, outline or fontgrid)",
         CmdUires},
        {"ui",
         "ui dirty   (reads rectangles \"x y w h\" from standard input, prints their disjoint redraw set and bounds)\n"
         "  ui canvas WxH OUT.tga [--screen WxH] [--at X,Y] [--opacity A]   (a pattern picture through a canvas\n"
         "  overlay on the OpenGL display)\n"
         "  ui run --data DIR [--size WxH] [--null] [--option OPT]... [SCRIPT|-]   (the interface host: input replay\n"
         "  lines with frame [N], open, message, bind, click, rect, top, get, state, dump)",
         CmdUi},
        {"vp",
         "vp preprocess FILE PROGRAM [--api NAME]... [--define PATTERN=REPLACEMENT]...\n"
         "  vp names FILE   (the vertex-program pre-processor's output; the names a program text declares)\n"
         "  vp compile FILE PROGRAM [--backend arb|nv10|nv11|nv20] [--define PATTERN=REPLACEMENT]... [--load]\n"
         "                  (the device text of a program; --load loads an ARB text into the system's GL)",
         CmdVp},
        {"water",
         "water config FILE [--data DIR] | frames FILE --frame N OUT [--wave] [--displacement OUT2]\n"
         "  | bake FILE OUT.wani | bump FILE --frame N OUT.tga   (a water configuration's fields; a frame of its\n"
         "  detail (or wave) animation as floats; its bump words as a \"WANI\" file or a 32-bit picture)\n"
         "  | fresnel --index N [--under] --out FILE.tga   (the game water's 64 x 64 Fresnel weights, grey)",
         CmdWater},
        {"world",
         "world --data DIR --pack F --level N [--time T] [--step S] [--gl] [OPTION...]   (runs the level for T\n"
         "  seconds, then prints its scene tree: \"DEPTH TYPE NAME X Y Z\" and \"object TYPE\", \"mesh CHUNKS\n"
         "  TRIANGLES RADIUS\", \"group G\", \"shadow HEIGHT\", \"hidden\" per node; then \"group G record MATERIAL\n"
         "  LAYOUT members M vertices V\" per merged record)",
         CmdWorld},
        {nullptr, nullptr, nullptr},
    };
}
