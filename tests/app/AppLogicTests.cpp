// The window's logic that needs no window: the resource data and the command
// line.
#include "app/AppOptions.h"
#include "app/DialogTemplate.h"
#include "app/WindowSettings.h"
#include "tests/support/TempFolderTest.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace
{
// Reads the resource text from the source tree, whose path is compiled in, so the working folder
// does not matter. A file that cannot be opened gives an empty string, and the failure shows up in
// the caller's checks.
std::string ReadResourceFile()
{
    std::ifstream in(KMV210_SOURCE_DIR "/res/Dialogs.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
} // namespace

TEST(DialogTemplateTest, MainDialogMatchesTheWindowTable)
{
    std::string error;
    auto table = ParseResourceText(ReadResourceFile(), &error);
    // The ASSERT lines end the test before a missing table or dialog is dereferenced; the EXPECT
    // lines let the remaining checks run.
    ASSERT_TRUE(table) << error;
    const CDialogTemplate* pDlg = table->Dialog(102);
    ASSERT_NE(pDlg, nullptr);
    EXPECT_EQ(pDlg->strCaption, "KM_V210");
    EXPECT_EQ(pDlg->cx, 600);
    EXPECT_EQ(pDlg->cy, 375);
    EXPECT_EQ(pDlg->strFont, "宋体");
    EXPECT_EQ(pDlg->nPointSize, 9);

    // Tab order of the addressed controls.
    std::vector<int> ids;
    // Controls without a positive id are skipped, so captions and frames can be added to the
    // dialog without changing the list below.
    for (const auto& c : pDlg->controls)
        if (c.nId > 0)
            ids.push_back(c.nId);
    const std::vector<int> expected = {1016, 1017, 1018, 1006, 1007, 1014, 1015, 1009, 1008, 1012, 1022, 1021,
                                       1023, 1024, 1025, 1026, 1000, 1019, 1028, 1029, 1031, 1032, 1033, 1034,
                                       1010, 1037, 1041, 1030};
    // Comparing whole vectors catches a missing, extra or repeated id as well as a changed order.
    // A control moved in the resource file must be moved in the expected list too.
    EXPECT_EQ(ids, expected);

    const CControlTemplate* pPort = pDlg->Find(1016);
    ASSERT_NE(pPort, nullptr);
    EXPECT_EQ(pPort->Items(), (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4"}));
    EXPECT_TRUE(pPort->Has("SORT"));
    EXPECT_EQ(pDlg->Find(1017)->Items().size(), 7u);
    // The rates are expected in numeric order; sorted as text, 115200 would come first.
    EXPECT_EQ(pDlg->Find(1031)->Items(), (std::vector<std::string>{"9600", "19200", "38400", "57600", "115200"}));
    EXPECT_TRUE(pDlg->Find(1018)->Has("HIDDEN"));
    EXPECT_TRUE(pDlg->Find(1037)->Has("HIDDEN"));
    EXPECT_EQ(pDlg->Find(1019)->strKind, "DEFPUSHBUTTON");
    const CControlTemplate* pPicture = pDlg->Find(1000);
    EXPECT_EQ(pPicture->cx, 431);
    EXPECT_EQ(pPicture->cy, 324);
    // At 1.5 pixels per unit the picture area less its 2-pixel sunken border
    // holds a whole 640x480 picture.
    EXPECT_GE(pPicture->cx * 1.5 - 4, 640);
    // The width gives 431 * 1.5 - 4 = 642.5 and the height 324 * 1.5 - 4 = 482. There is little to
    // spare: 429 units of width would give 639.5, and 322 of height 479, both too small.
    EXPECT_GE(pPicture->cy * 1.5 - 4, 480);
    EXPECT_EQ(table->String(101), "About KM_V210(&A)...");
}

// Parses without an error string, which the parser lets the caller leave out.
TEST(DialogTemplateTest, AboutBox)
{
    auto table = ParseResourceText(ReadResourceFile());
    ASSERT_TRUE(table);
    const CDialogTemplate* pAbout = table->Dialog(100);
    ASSERT_NE(pAbout, nullptr);
    EXPECT_EQ(pAbout->strCaption, "About KM_V210");
    EXPECT_EQ(pAbout->cx, 235);
    EXPECT_EQ(pAbout->cy, 55);
    const CControlTemplate* pOk = pAbout->Find(1);
    ASSERT_NE(pOk, nullptr);
    EXPECT_EQ(pOk->strCaption, "OKay");
    EXPECT_EQ(pOk->strKind, "DEFPUSHBUTTON");
    // The version text is looked for by caption among all the controls, so the test does not
    // depend on its id or position.
    bool hasVersion = false;
    for (const auto& c : pAbout->controls)
        hasVersion |= c.strCaption == "KM-V210 1.0";
    EXPECT_TRUE(hasVersion);
}

TEST(DialogTemplateTest, MalformedLinesAreRejectedWithTheirLineNumber)
{
    const std::pair<const char*, const char*> cases[] = {
        {"CONTROL 1 PUSHBUTTON \"x\" 1 2 3 4", "line 1: CONTROL before any DIALOG"},
        {"DIALOG 5 \"a\" 10 10 \"f\" 9\nCONTROL 1 PUSHBUTTON \"x\" 1 2 three 4", "line 2: bad CONTROL line"},
        {"DIALOG 5 \"unterminated 10 10", "line 1: unterminated quote"},
        {"\n\nWIDGET 1", "line 3: unknown keyword"},
    };
    for (const auto& [text, why] : cases)
    {
        std::string error;
        EXPECT_FALSE(ParseResourceText(text, &error)) << text;
        EXPECT_EQ(error, why);
    }
}

// Covers both ways of giving a value, as the next argument and after an equals sign. The Qt option
// -platform and its value must pass through without being refused as unknown.
TEST(AppOptionsTest, TableOfCommandLines)
{
    CAppOptions o;
    std::string error;
    ASSERT_TRUE(ParseAppOptions({"--demo", "--port-map", "COM3=/dev/pts/7", "--port-map=COM1=/dev/ttyUSB0",
                                 "--display-depth", "8", "-platform", "offscreen"},
                                o, &error))
        << error;
    EXPECT_TRUE(o.bDemo);
    EXPECT_EQ(o.portMap.at(3), "/dev/pts/7");
    // The argument holds two equals signs: the first ends the option name, the second separates
    // COM1 from its path. The map is keyed by the bare port number, here 1.
    EXPECT_EQ(o.portMap.at(1), "/dev/ttyUSB0");
    EXPECT_EQ(o.nDisplayDepth, 8);

    // In order: a port outside the accepted ones, a port without a path, an option without its
    // value, an unknown option and a depth that is not supported.
    const std::vector<std::vector<std::string>> bad = {
        {"--port-map", "COM5=/dev/x"}, {"--port-map", "COM1"}, {"--port-map"}, {"--bogus"}, {"--display-depth", "7"}};
    for (const auto& args : bad)
    {
        // A new object for each round keeps values parsed from one bad line out of the next.
        CAppOptions b;
        EXPECT_FALSE(ParseAppOptions(args, b, &error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
    EXPECT_NE(AppUsage().find("--port-map COMn=PATH"), std::string::npos);
}

TEST(AppOptionsTest, LangChoosesTheLanguageOfTheLogLines)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--lang", "en"}, std::vector<std::string>{"--lang=en"}})
    {
        CAppOptions o;
        std::string error;
        ASSERT_TRUE(ParseAppOptions(args, o, &error)) << error;
        EXPECT_EQ(o.strLang, "en");
    }
    CAppOptions o;
    std::string error;
    EXPECT_FALSE(ParseAppOptions({"--lang", ""}, o, &error));
    // The message has to name the option, so that the user can tell which argument was refused.
    EXPECT_NE(error.find("--lang"), std::string::npos) << error;
    CAppOptions none;
    ASSERT_TRUE(ParseAppOptions({}, none, &error));
    EXPECT_EQ(none.strLang, "") << "no --lang: the environment decides";
    EXPECT_NE(AppUsage().find("--lang LANG"), std::string::npos);
}

TEST(AppOptionsTest, VersionAndTheDisplayCheck)
{
    CAppOptions o;
    std::string error;
    ASSERT_TRUE(ParseAppOptions({"-V"}, o, &error)) << error;
    EXPECT_TRUE(o.bVersion);
    CAppOptions h;
    ASSERT_TRUE(ParseAppOptions({"-h"}, h, &error)) << error;
    EXPECT_TRUE(h.bHelp);
    // The two literals are joined at compile time, so KMV210_VERSION must be defined as a quoted
    // string.
    EXPECT_EQ(AppVersion(), "kmv210 " KMV210_VERSION);

    // The rows fix an order of precedence: -platform in the arguments beats the qpa value, and
    // either beats guessing from the displays. With no platform named, one display of either kind
    // is enough. A named one needs its own: xcb fails without DISPLAY even when wayland-0 is
    // there, and offscreen needs none.
    struct Case
    {
        std::vector<std::string> args;
        const char *qpa, *display, *wayland;
        const char* missing; // null: the window can be shown
    } cases[] = {
        {{}, nullptr, ":0", nullptr, nullptr},
        {{}, nullptr, nullptr, "wayland-0", nullptr},
        {{}, nullptr, nullptr, nullptr, "neither DISPLAY nor WAYLAND_DISPLAY is"},
        {{}, nullptr, "", "", "neither DISPLAY nor WAYLAND_DISPLAY is"},
        {{}, "offscreen", nullptr, nullptr, nullptr},
        {{}, "xcb", nullptr, "wayland-0", "DISPLAY is"},
        {{}, "wayland-egl", ":0", nullptr, "WAYLAND_DISPLAY is"},
        {{"-platform", "offscreen"}, "xcb", nullptr, nullptr, nullptr},
        {{"-platform", "xcb"}, "offscreen", nullptr, nullptr, "DISPLAY is"},
    };
    for (const Case& c : cases)
    {
        std::string reason = NoDisplayReason(c.args, c.qpa, c.display, c.wayland);
        // The missing text carries its own verb, so that "DISPLAY is" and "neither DISPLAY nor
        // WAYLAND_DISPLAY is" both read on into " set)".
        if (!c.missing)
            EXPECT_EQ(reason, "");
        else
            EXPECT_EQ(reason, std::string("no display to show the window on (") + c.missing +
                                  " set): run it in a desktop session, or use kmv210-cli");
    }
}

// ---------------------------------------------------------------- remembered settings

using WindowSettingsTest = CTempFolderTest;

// A round trip through a real file in the test's temporary folder, followed by a save that has to
// fail.
TEST_F(WindowSettingsTest, WhatIsSavedComesBackAndAMissingFileIsNone)
{
    EXPECT_FALSE(LoadWindowSettings(Path("none.ini")).has_value());
    CWindowSettings settings;
    settings.strPort = "COM3";
    settings.nBaud = 115200;
    settings.nImageSize = 1;
    settings.nTransferMode = 1;
    settings.nPowerMode = 0;
    settings.strCompress = "1a";
    // Spaces and non-ASCII characters show that the path survives the file's quoting and encoding.
    settings.strPath = m_dir + "/pictures with spaces/照片";
    // The highest serial number that is taken; the range test below has 256 refused.
    settings.nSerialNo = 255;
    std::string error;
    ASSERT_TRUE(SaveWindowSettings(Path("kmv210/kmv210.ini"), settings, error)) << error;
    const std::optional<CWindowSettings> loaded = LoadWindowSettings(Path("kmv210/kmv210.ini"));
    ASSERT_TRUE(loaded.has_value());
    // Compares the whole structure. A field added to CWindowSettings should get a value other than
    // its default above, or its loss on the way would go unnoticed.
    EXPECT_EQ(*loaded, settings);

    // A folder where the file should be: the save says so.
    std::filesystem::create_directories(Path("blocked.ini"));
    EXPECT_FALSE(SaveWindowSettings(Path("blocked.ini"), settings, error));
    EXPECT_EQ(error, "cannot write " + Path("blocked.ini"));
}

// A file edited by hand or left by another version: each value out of its
// range keeps its default, the others are taken.
TEST_F(WindowSettingsTest, AValueOutOfRangeKeepsItsDefault)
{
    // Each case is one line of the file and the change it should make to the defaults. The refused
    // values include a device path in place of a COM name, a word for a number, hexadecimal
    // notation, and 256, one past the highest serial number.
    const struct
    {
        const char* line;
        std::function<void(CWindowSettings&)> taken; // none: every default kept
    } cases[] = {
        {"port=COM5", nullptr},
        {"port=/dev/ttyUSB0", nullptr},
        {"port=COM2", [](CWindowSettings& s) { s.strPort = "COM2"; }},
        {"baud=-1", nullptr},
        {"baud=fast", nullptr},
        {"baud=57600", [](CWindowSettings& s) { s.nBaud = 57600; }},
        {"image_size=2", nullptr},
        {"transfer_mode=1", [](CWindowSettings& s) { s.nTransferMode = 1; }},
        {"power_mode=0x1", nullptr},
        {"serial_number=256", nullptr},
        {"serial_number=7", [](CWindowSettings& s) { s.nSerialNo = 7; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is loaded. Opening it again truncates it, so each round sees one
        // setting only.
        std::ofstream(Path("s.ini")) << "[General]\n" << c.line << "\n";
        const std::optional<CWindowSettings> loaded = LoadWindowSettings(Path("s.ini"));
        ASSERT_TRUE(loaded.has_value());
        // Starts from the defaults and applies at most the one expected change, so the comparison
        // also shows that no other field was altered.
        CWindowSettings expected;
        if (c.taken)
            c.taken(expected);
        EXPECT_EQ(*loaded, expected);
    }
}

TEST(WindowSettingsFileTest, LivesInTheUsersConfigFolder)
{
    // ctest gives every test a home and XDG folders of its own; run by hand,
    // the binary sees the user's.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // An empty XDG_CONFIG_HOME counts as unset, as the XDG rules ask, and the folder is then
    // .config under HOME.
    const std::string folder = config && *config ? std::string(config)
                                                 : std::string(std::getenv("HOME")) + "/.config";
    EXPECT_EQ(WindowSettingsFile(), folder + "/kmv210/kmv210.ini");
}
