// What the window remembers between runs: the port and its rate, the three
// choices, the compression rate, the picture folder and the serial number.
// Kept in the user's settings folder ($XDG_CONFIG_HOME/kmv210/kmv210.ini,
// usually ~/.config/kmv210/kmv210.ini) by the program, not by the dialog, so
// that a dialog made in a test starts from the defaults.
//
// Threads: UI thread only.
#pragma once

#include <optional>
#include <string>

struct CWindowSettings
{
    std::string strPort = "COM1"; // COM1 to COM4
    int nBaud = 38400;            // the rate Open uses
    int nImageSize = 0;           // 0: 320X240, 1: 640X480
    int nTransferMode = 0;        // 0: whole picture, 1: 512-byte blocks
    int nPowerMode = 1;           // 0: power saving, 1: exit power saving
    std::string strCompress = "36";
    std::string strPath;          // empty: the program's default folder
    int nSerialNo = 0;            // 0 to 255

    bool operator==(const CWindowSettings&) const = default;
};

// The settings file of this user.
std::string WindowSettingsFile();
// The values stored in file, each one checked: a value that is missing or
// out of its range keeps its default (the rate is checked against the
// window's list when the window takes it). nullopt when the file does
// not exist or cannot be read.
std::optional<CWindowSettings> LoadWindowSettings(const std::string& file);
// Writes every value; false with a one-line reason when the file could not
// be written.
bool SaveWindowSettings(const std::string& file, const CWindowSettings& settings,
                        std::string& error);
