#pragma once

// What names the product, the same for every program of it.
namespace kestrova {

// The title of the converter's window and of every message it shows.
inline constexpr const char* programTitle = "Kestrova Converter";
// The caption of the installer's messages: the installer's own title, not the converter's.
inline constexpr const char* installerTitle = "installProject";
// The name of the menu entry the package installs (io.kestrova.Converter.desktop), by which the
// desktop knows the converter's window: its taskbar entry, its notifications, its icon.
inline constexpr const char* desktopEntryId = "io.kestrova.Converter";
// The product's key in the settings store, under HKEY_LOCAL_MACHINE\Software.
inline constexpr const char* productKeyName = "KestrovaConversion";

struct Version {
    int major = 0;
    int minor = 0;
    int revision = 0;
};

// The build's version, from the project's version in the build files.
inline constexpr Version programVersion{KESTROVA_VERSION_MAJOR, KESTROVA_VERSION_MINOR,
                                        KESTROVA_VERSION_PATCH};

} // namespace kestrova
