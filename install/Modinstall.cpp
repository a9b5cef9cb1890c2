#include "install/Modinstall.h"

#include <algorithm>
#include <string_view>

#include "codec/InputKinds.h"
#include "common/Paths.h"

namespace kestrova::install {

namespace {

std::string listValueName(int position) {
    return "ContextMenu" + std::to_string(position);
}

// The stored list ends at the first value that cannot be read; an absent answer cannot arise
// for the fixed key, but ending there too keeps the loop finite whatever the store answers.
bool endOfList(const std::optional<std::string>& value) {
    return !value || *value == "Error";
}

} // namespace

const std::vector<std::string>& fileExtensions() {
    static const std::vector<std::string> extensions = [] {
        std::vector<std::string> dotted;
        for (const std::string_view kind : codec::mpegAudioExtensions)
            dotted.push_back("." + std::string(kind));
        dotted.push_back("." + std::string(codec::wavExtension));
        return dotted;
    }();
    return extensions;
}

Modinstall::Modinstall(registry::CustomRegistry& registry, platform::MessageBox& messageBox,
                       DesktopMenus& desktopMenus, UsageGuide& usageGuide)
    : registry_(registry), messageBox_(messageBox), desktopMenus_(desktopMenus),
      usageGuide_(usageGuide) {}

std::string Modinstall::handlerEntry(const std::string& fileClass) {
    return "HKEY_CLASSES_ROOT\\" + fileClass + "\\ShellEx\\ContextMenuHandlers\\" + handlerKeyName;
}

void Modinstall::Main(const std::vector<std::string>& arguments) {
    // The whole argument text must be the switch: a second argument is more text.
    if (arguments.size() != 1)
        return;
    const std::string& text = arguments.front();
    if (text.empty() || text.front() != '-')
        return;
    const std::string lower = paths::lowerAscii(text);
    if (lower == "-i") {
        InstallMenus();
        usageGuide_.showModal();
    }
    if (lower == "-u") {
        RemoveMenus();
        desktopMenus_.remove();
    }
}

std::vector<std::string> Modinstall::ReadSavedClasses() {
    std::vector<std::string> saved;
    for (int n = 1;; ++n) {
        const auto value = registry_.ReadValue(registrationListKey, listValueName(n));
        if (endOfList(value))
            break;
        saved.push_back(*value);
    }
    return saved;
}

std::vector<std::string> Modinstall::CollectFileClasses() {
    std::vector<std::string> classes;
    for (const std::string& extension : fileExtensions()) {
        const std::string extensionKey = "HKEY_CLASSES_ROOT\\" + extension;
        const auto read = registry_.ReadValue(extensionKey, "");
        std::string fileClass;
        // An empty default names no class, as a missing one does: handler entries under an
        // empty class name would land beside the classes, not under one.
        if (!read || *read == "Error" || read->empty()) {
            registry_.CreateKey(extensionKey);
            registry_.WriteStringValue(extensionKey, "", ownFileClass);
            const std::string classKey = std::string("HKEY_CLASSES_ROOT\\") + ownFileClass;
            registry_.CreateKey(classKey);
            registry_.WriteStringValue(classKey, "", ownFileClassDescription);
            fileClass = ownFileClass;
        } else {
            fileClass = *read;
        }
        if (std::find(classes.begin(), classes.end(), fileClass) == classes.end())
            classes.push_back(fileClass);
    }
    return classes;
}

bool Modinstall::RegistrationComplete(const std::vector<std::string>& saved,
                                      const std::vector<std::string>& current) {
    if (ListCount(saved) == 0 || ListCount(current) == 0 || saved != current)
        return false;
    const std::string wanted = paths::lowerAscii(handlerClassId);
    for (const std::string& fileClass : saved) {
        const auto entry = registry_.ReadValue(handlerEntry(fileClass), "");
        if (!entry || paths::lowerAscii(*entry) != wanted)
            return false;
    }
    return true;
}

void Modinstall::InstallMenus() {
    const std::vector<std::string> saved = ReadSavedClasses();
    const std::vector<std::string> current = CollectFileClasses();
    const bool rewrite = !RegistrationComplete(saved, current);
    if (rewrite)
        WriteRegistration(current);
    const bool desktopWritten = desktopMenus_.install();
    // The writes report nothing, so read the registration back before saying it is set.
    const bool registered = !rewrite || RegistrationComplete(ReadSavedClasses(), current);
    if (!registered || !desktopWritten) {
        messageBox_.show(menusNotSetMessage, installerTitle, platform::MessageBox::Buttons::Ok,
                         platform::MessageBox::Icon::Exclamation);
    } else if (rewrite) {
        messageBox_.show(menusSetMessage, installerTitle, platform::MessageBox::Buttons::Ok,
                         platform::MessageBox::Icon::None);
    }
}

void Modinstall::WriteRegistration(const std::vector<std::string>& classes) {
    RemoveMenus();
    // The list key is ours alone and nothing else creates it; without it the list would never
    // be stored and every run would find the registration incomplete.
    registry_.CreateKey(registrationListKey);
    for (int k = 1; k <= ListCount(classes); ++k) {
        const std::string& fileClass = classes[static_cast<std::size_t>(k - 1)];
        registry_.WriteStringValue(registrationListKey, listValueName(k), fileClass);
        const std::string shellEx = "HKEY_CLASSES_ROOT\\" + fileClass + "\\ShellEx";
        registry_.CreateKey(shellEx);
        registry_.CreateKey(shellEx + "\\ContextMenuHandlers");
        registry_.CreateKey(handlerEntry(fileClass));
        registry_.WriteStringValue(handlerEntry(fileClass), "", handlerClassId);
    }
}

void Modinstall::RemoveMenus() {
    for (int n = 1;; ++n) {
        const auto fileClass = registry_.ReadValue(registrationListKey, listValueName(n));
        if (endOfList(fileClass))
            break;
        registry_.DeleteKey(handlerEntry(*fileClass));
        registry_.DeleteValue(registrationListKey, listValueName(n));
    }
}

int Modinstall::ListCount(const std::vector<std::string>& list) {
    return static_cast<int>(list.size());
}

} // namespace kestrova::install
