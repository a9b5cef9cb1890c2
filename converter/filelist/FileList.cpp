/*
 * Keeps the window's list control and the movie's copy of the list in step. Files come in from
 * startup names, the open dialog or drops; each is added at the end unless the list already holds
 * maxItems, and refusals are told once per call in a message box. The startup and dialog paths
 * skip names already listed, testing against a set built once per call. The movie learns the list
 * through push, as one '|'-joined string and a count, or as a clear when the list is empty.
 */
#include "converter/filelist/FileList.h"

#include <exception>
#include <unordered_set>

#include "common/Paths.h"
#include "common/Steps.h"
#include "common/TextConversions.h"
#include "platform/window/MovieVariables.h"
#include "shared/product/Product.h"

namespace kestrova::filelist {
namespace {

// Characters, not bytes, as far as the paths are UTF-8.
std::size_t characterCount(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) {
        // A byte of the form 10xxxxxx continues a UTF-8 character, so only the others are counted:
        // "é" is two bytes and one character.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

} // namespace

FileList::FileList(window::ListControl& lstFiles, window::MoviePlayer& flash,
                   OpenFileDialog& CommonDialog1, platform::MessageBox& messageBox)
    : lstFiles_(lstFiles), flash_(flash), CommonDialog1_(CommonDialog1), messageBox_(messageBox) {}

void FileList::intilaizeForm(const std::vector<std::string>& fileNames) {
    // One set of the list's texts for the whole call: each test answers what
    // checkForRedundant would answer at that moment, without a walk over the list per name.
    const std::vector<std::string> texts = itemTexts();
    std::unordered_set<std::string> present(texts.begin(), texts.end());
    std::size_t refused = 0;
    for (const std::string& name : fileNames) {
        // False both for a name already in the list and for one met earlier in this same call.
        if (!present.insert(name).second)
            continue;
        if (!addAtEnd(name))
            ++refused;
    }
    if (refused > 0)
        tellListFull(refused);
}

bool FileList::checkForRedundant(const std::string& path) const {
    const int count = lstFiles_.count();
    for (int n = 1; n <= count; ++n) {
        if (lstFiles_.itemText(n) == path)
            return true;
    }
    return false;
}

void FileList::addFilesFromDialog() {
    const std::vector<std::string> paths = showOpenDialog(openTitle);
    if (!paths.empty())
        addFileArray(paths);
}

std::vector<std::string> FileList::showOpenDialog(const std::string& title) {
    OpenFileDialog::Request request;
    request.maxFileSize = maxDialogResult;
    // The flags are or-ed into the kept set, so any set earlier stay on for this and later
    // dialogs.
    dialogFlags_ |= OpenFileDialog::allowMultiSelect | OpenFileDialog::explorerLayout;
    request.flags = dialogFlags_;
    request.title = title;
    request.cancelError = false;
    request.fileName.clear();
    request.filter.clear();
    request.filter = openFilter;

    const std::string result = CommonDialog1_.showOpen(request);
    if (result.empty())
        return {};
    const std::size_t length = characterCount(result);
    // Counted in characters against the same limit the dialog was given; a longer answer adds none
    // of its files rather than some.
    if (length > static_cast<std::size_t>(maxDialogResult)) {
        messageBox_.show("The chosen files make a list of " + std::to_string(length) +
                             " characters, more than the " + std::to_string(maxDialogResult) +
                             " that can be taken at once. No file was added: please choose "
                             "fewer files at a time.",
                         programTitle, platform::MessageBox::Buttons::Ok,
                         platform::MessageBox::Icon::Exclamation);
        return {};
    }
    return GetArrayOfFilenames(result);
}

std::vector<std::string> FileList::GetArrayOfFilenames(const std::string& result) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t nul = result.find('\0', start);
        if (nul == std::string::npos) {
            pieces.push_back(result.substr(start));
            break;
        }
        pieces.push_back(result.substr(start, nul - start));
        start = nul + 1;
    }
    // One piece is a single full path; otherwise the first piece is the folder and each later
    // piece a name in it, so "/m", NUL, "a.mp3", NUL, "b.wav" gives two paths, "/m" plus the
    // separator plus each name.
    if (pieces.size() == 1)
        return pieces;

    // The separator is always inserted, whatever the folder ends with.
    std::vector<std::string> paths;
    paths.reserve(pieces.size() - 1);
    const std::string& folder = pieces.front();
    for (std::size_t k = 1; k < pieces.size(); ++k) {
        std::string path;
        path.reserve(folder.size() + 1 + pieces[k].size());
        path += folder;
        path += paths::separator;
        path += pieces[k];
        paths.push_back(std::move(path));
    }
    return paths;
}

void FileList::addFileArray(const std::vector<std::string>& paths) {
    // The list's texts once for the call: the duplicate tests (as in intilaizeForm) and the
    // push that follows both use them.
    std::vector<std::string> texts = itemTexts();
    std::unordered_set<std::string> present(texts.begin(), texts.end());
    std::size_t refused = 0;
    for (const std::string& path : paths) {
        if (path.empty())
            continue;
        if (!present.insert(path).second)
            continue;
        // Only added paths join texts, so the pushed list matches the control without reading it
        // again.
        if (addAtEnd(path))
            texts.push_back(path);
        else
            ++refused;
    }
    push(texts);
    if (refused > 0)
        tellListFull(refused);
}

void FileList::onFilesDropped(const std::vector<std::string>& paths) {
    if (paths.empty())
        return;
    std::size_t refused = 0;
    for (const std::string& path : paths) {
        const std::string type = paths::lowerAscii(paths::extension(path));
        // The extension is lowered, so "Song.MP3" is taken; drops are neither tested for
        // duplicates nor pushed to the movie here.
        if (type != "mp3" && type != "wav")
            continue;
        if (!addAtEnd(path))
            ++refused;
    }
    if (refused > 0)
        tellListFull(refused);
}

void FileList::removeCurrentFile() {
    // A failure of any step is ignored and the next step runs.
    int count = 0;
    runStep([&] { count = lstFiles_.count(); });
    if (count == 0)
        return;

    long long k = 0;
    runStep([&] {
        // Not a number: 0. A number outside the 32-bit range: none of the list's rows.
        const std::string row = flash_.GetVariable(window::var::currItem);
        if (const auto number = text::toInt32(row))
            k = *number;
    });

    runStep([&] {
        // The movie's row counts from 0 and the control's items from 1: row 0 removes item 1, a
        // row outside 0 to count-1 removes nothing, and the list is pushed anyway.
        if (k >= 0 && k < count)
            lstFiles_.removeItem(static_cast<int>(k + 1));
    });

    updateFlashList();
}

void FileList::clearFileList() {
    flash_.SetVariable(window::var::clearList, "true");
    lstFiles_.clear();
}

std::vector<std::string> FileList::itemTexts() const {
    const int count = lstFiles_.count();
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(count));
    for (int n = 1; n <= count; ++n)
        texts.push_back(lstFiles_.itemText(n));
    return texts;
}

std::string FileList::joined(const std::vector<std::string>& texts) {
    std::size_t length = 0;
    for (const std::string& text : texts)
        length += text.size() + 1;
    std::string result;
    result.reserve(length);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            result += '|';
        result += texts[i];
    }
    return result;
}

std::string FileList::listString() const {
    return joined(itemTexts());
}

void FileList::updateFlashList() {
    push(itemTexts());
}

void FileList::push(const std::vector<std::string>& texts) {
    // An empty list is sent as a clear rather than an empty string; otherwise the string is set
    // before the count, so three items give "3".
    if (texts.empty()) {
        clearFileList();
        return;
    }
    flash_.SetVariable(window::var::fileString, joined(texts));
    flash_.SetVariable(window::var::newListUpdate,
                       text::fromInt(static_cast<long long>(texts.size())));
}

bool FileList::addAtEnd(const std::string& path) {
    // The limit is tested before each add, so the list never grows past maxItems.
    if (lstFiles_.count() >= maxItems)
        return false;
    lstFiles_.addItem(path);
    return true;
}

void FileList::tellListFull(std::size_t refused) {
    messageBox_.show("The list holds " + std::to_string(maxItems) + " files, as many as it can. " +
                         std::to_string(refused) +
                         (refused == 1 ? " more file was" : " more files were") + " not added.",
                     programTitle, platform::MessageBox::Buttons::Ok,
                     platform::MessageBox::Icon::Exclamation);
}

} // namespace kestrova::filelist
