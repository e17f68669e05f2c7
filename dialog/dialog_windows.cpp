// The open-file dialog on Windows: the system's COM file-open dialog, shown
// on the calling thread, modal to the host's active window, in the current
// folder.
#include "dialog/dialog.h"
#include "dialog/filter_list.h"

#include <windows.h>

#include <shobjidl.h>

#include <string>
#include <vector>

namespace quarnel::dialog {

namespace {

// Holds one COM interface and releases it when the holder goes, so every
// interface is released on every path out.
template <typename Interface> struct Held {
    Interface* pointer = nullptr;
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held()
    {
        if (pointer)
            pointer->Release();
    }
    Interface* operator->() const { return pointer; }
};

// COM initialised on this thread for the length of one dialog: a
// single-threaded apartment, as the dialog's windows need, with OLE1 DDE off.
// Undone on every path on which it succeeded, S_FALSE (already initialised
// the same way) included, since each success counts once.
struct ComApartment {
    HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ComApartment() = default;
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment()
    {
        if (SUCCEEDED(result))
            CoUninitialize();
    }
};

std::wstring toUtf16(const std::string& text)
{
    if (text.empty())
        return {};
    int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

std::string toUtf8(const wchar_t* wide)
{
    int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return {};
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
    text.pop_back(); // the terminating NUL the conversion wrote
    return text;
}

// Gives the dialog the file-type list of `filterList`, each entry labelled
// with its patterns; none for an empty one.
HRESULT setFileTypes(IFileOpenDialog* dialog, const std::string& filterList)
{
    std::vector<FileType> types = fileTypesFor(filterList);
    if (types.empty())
        return S_OK;
    std::vector<std::wstring> patterns;
    for (const FileType& type : types)
        patterns.push_back(toUtf16(type.pattern));
    std::vector<COMDLG_FILTERSPEC> specs;
    for (const std::wstring& pattern : patterns)
        specs.push_back({pattern.c_str(), pattern.c_str()});
    return dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
}

// The file-system paths of the chosen items, in the dialog's order; items
// without one (virtual folders, say) are left out.
HRESULT readChosenPaths(IFileOpenDialog* dialog, std::vector<std::string>& paths)
{
    Held<IShellItemArray> items;
    HRESULT result = dialog->GetResults(&items.pointer);
    if (FAILED(result))
        return result;
    DWORD count = 0;
    result = items->GetCount(&count);
    if (FAILED(result))
        return result;
    for (DWORD i = 0; i < count; ++i) {
        Held<IShellItem> item;
        result = items->GetItemAt(i, &item.pointer);
        if (FAILED(result))
            return result;
        wchar_t* path = nullptr;
        if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)))
            continue;
        try {
            paths.push_back(toUtf8(path));
        } catch (...) {
            CoTaskMemFree(path);
            throw;
        }
        CoTaskMemFree(path);
    }
    return S_OK;
}

// Starts the dialog in the process's current folder, where relative paths of
// every other entry point lead; left to itself it opens the folder it showed
// last. A folder the shell cannot name leaves the dialog's own choice.
void startInCurrentFolder(IFileOpenDialog* dialog)
{
    const DWORD room = GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(room, L'\0');
    const DWORD size = GetCurrentDirectoryW(room, folder.data());
    if (size == 0 || size >= room)
        return;
    folder.resize(size);
    Held<IShellItem> item;
    if (SUCCEEDED(SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(&item.pointer))))
        dialog->SetFolder(item.pointer);
}

// The host's top-level window that is active on this thread, or none: with
// it as owner the dialog stays in front of the host and the host takes no
// input (so no second call) until the dialog closes.
HWND hostWindow()
{
    HWND active = GetActiveWindow();
    return active ? GetAncestor(active, GA_ROOTOWNER) : nullptr;
}

Outcome showDialog(const std::string& filterList, std::vector<std::string>& paths)
{
    Held<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog.pointer))))
        return Outcome::Failed;
    FILEOPENDIALOGOPTIONS options = 0;
    if (FAILED(dialog->GetOptions(&options)) ||
        FAILED(dialog->SetOptions(options | FOS_ALLOWMULTISELECT)) ||
        FAILED(setFileTypes(dialog.pointer, filterList)))
        return Outcome::Failed;
    startInCurrentFolder(dialog.pointer);

    HRESULT shown = dialog->Show(hostWindow());
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED))
        return Outcome::Cancelled;
    if (FAILED(shown) || FAILED(readChosenPaths(dialog.pointer, paths)))
        return Outcome::Failed;
    return Outcome::Confirmed;
}

} // namespace

Selection openForMultipleSelection(const std::string& filterList)
{
    ComApartment apartment;
    if (FAILED(apartment.result))
        return {Outcome::Failed, {}};
    Selection selection;
    selection.outcome = showDialog(filterList, selection.paths);
    // A dialog that failed while its paths were read leaves none.
    if (selection.outcome != Outcome::Confirmed)
        selection.paths.clear();
    return selection;
}

} // namespace quarnel::dialog
