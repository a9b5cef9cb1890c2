#pragma once

#include <string>
#include <vector>

#include "install/DesktopMenus.h"
#include "install/UsageGuide.h"
#include "platform/MessageBox.h"
#include "registry/CustomRegistry.h"
#include "shared/product/Product.h"

namespace kestrova::install {

inline constexpr const char* handlerClassId = "{1E8753D1-1CA7-4441-A754-7195EB16B253}";
inline constexpr const char* handlerKeyName = "Tunevex";
inline constexpr const char* registrationListKey =
    "HKEY_LOCAL_MACHINE\\Software\\Company\\KestrovaConversion\\Settings";
inline constexpr const char* ownFileClass = "KestrovaConversion.File";
inline constexpr const char* ownFileClassDescription = "KestrovaConversion file";
inline constexpr const char* menusSetMessage =
    "Right-click context menus have now been set.  Right click on any mpeg media (i.e mp3s) or "
    "wav file and select \"Convert to ....\".";
inline constexpr const char* menusNotSetMessage =
    "Right-click context menus could not be set: the registration could not be written.";

const std::vector<std::string>& fileExtensions();

// The installer's module: the command line, and the registration of the context-menu handler
// for the file classes of the five extensions, kept in the registry beside a saved list of the
// classes registered, plus the desktop's own menu files.
class Modinstall {
public:
    Modinstall(registry::CustomRegistry& registry, platform::MessageBox& messageBox,
               DesktopMenus& desktopMenus, UsageGuide& usageGuide);

    // `arguments` are the command-line arguments after the program name. Exactly one
    // argument "-i" or "-u", in any letter case, acts; anything else does nothing.
    void Main(const std::vector<std::string>& arguments);

    void InstallMenus();
    void RemoveMenus();
    std::vector<std::string> ReadSavedClasses();
    // Gives every extension without a class the program's own class first.
    std::vector<std::string> CollectFileClasses();
    void WriteRegistration(const std::vector<std::string>& classes);
    static int ListCount(const std::vector<std::string>& list);

    // The saved list equals `current` and every handler entry names the handler.
    bool RegistrationComplete(const std::vector<std::string>& saved,
                              const std::vector<std::string>& current);

    static std::string handlerEntry(const std::string& fileClass);

private:
    registry::CustomRegistry& registry_;
    platform::MessageBox& messageBox_;
    DesktopMenus& desktopMenus_;
    UsageGuide& usageGuide_;
};

} // namespace kestrova::install
