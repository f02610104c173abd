/*
 * Keeps the window's choices in an INI file. Loading starts from a default CWindowSettings and
 * replaces the port and the numbers only where the stored text passes its check, so one bad entry
 * does not spoil the others. Saving writes the same keys, which must stay spelled alike on both
 * sides, and judges success after the sync.
 */
#include "app/WindowSettings.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QString>

namespace
{
// A whole number in range, or the default when the value is anything else.
int ReadChoice(const QSettings& s, const char* key, int nDefault, int nMin, int nMax)
{
    // A missing key reads as empty text, which toInt rejects just as it does "1x"; both give
    // nDefault.
    bool bOk = false;
    const int value = s.value(QString::fromLatin1(key)).toString().toInt(&bOk, 10);
    return bOk && value >= nMin && value <= nMax ? value : nDefault;
}
} // namespace

std::string WindowSettingsFile()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return (base + QStringLiteral("/kmv210/kmv210.ini")).toStdString();
}

std::optional<CWindowSettings> LoadWindowSettings(const std::string& file)
{
    const QString path = QString::fromStdString(file);
    // QSettings takes a missing file as an empty one without an error, so without this test a
    // first run would yield defaults instead of nullopt.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QSettings s(path, QSettings::IniFormat);
    if (s.status() != QSettings::NoError)
        return std::nullopt;
    CWindowSettings settings;
    const std::string port = s.value(QStringLiteral("port")).toString().toStdString();
    // Exactly four characters: "COM3" is taken, while "COM10", "COM5" and "com1" leave the
    // default.
    if (port.size() == 4 && port.compare(0, 3, "COM") == 0 && port[3] >= '1' && port[3] <= '4')
        settings.strPort = port;
    // Checked against the rate box's list when the window takes it.
    settings.nBaud = ReadChoice(s, "baud", settings.nBaud, 1, 4000000);
    settings.nImageSize = ReadChoice(s, "image_size", settings.nImageSize, 0, 1);
    settings.nTransferMode = ReadChoice(s, "transfer_mode", settings.nTransferMode, 0, 1);
    settings.nPowerMode = ReadChoice(s, "power_mode", settings.nPowerMode, 0, 1);
    // contains() tells a stored empty text, which is kept, from a missing key, which leaves "36".
    // At most 32 characters are taken.
    if (s.contains(QStringLiteral("compress")))
        settings.strCompress = s.value(QStringLiteral("compress")).toString().left(32).toStdString();
    settings.strPath = s.value(QStringLiteral("picture_dir")).toString().toStdString();
    settings.nSerialNo = ReadChoice(s, "serial_number", settings.nSerialNo, 0, 255);
    return settings;
}

bool SaveWindowSettings(const std::string& file, const CWindowSettings& settings,
                        std::string& error)
{
    QSettings s(QString::fromStdString(file), QSettings::IniFormat);
    s.setValue(QStringLiteral("port"), QString::fromStdString(settings.strPort));
    s.setValue(QStringLiteral("baud"), settings.nBaud);
    s.setValue(QStringLiteral("image_size"), settings.nImageSize);
    s.setValue(QStringLiteral("transfer_mode"), settings.nTransferMode);
    s.setValue(QStringLiteral("power_mode"), settings.nPowerMode);
    s.setValue(QStringLiteral("compress"), QString::fromStdString(settings.strCompress));
    s.setValue(QStringLiteral("picture_dir"), QString::fromStdString(settings.strPath));
    s.setValue(QStringLiteral("serial_number"), settings.nSerialNo);
    // setValue changes only the copy in memory; the sync writes it out now, so that status() can
    // report a failed write.
    s.sync();
    if (s.status() != QSettings::NoError)
    {
        error = "cannot write " + file;
        return false;
    }
    return true;
}
