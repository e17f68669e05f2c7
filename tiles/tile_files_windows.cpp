#include "tiles/tile_files.h"

#include "frame/windows_paths.h"

#include <windows.h>

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace quarnel::tiles {

namespace {

using windows::systemPath;

// A renaming that replaces a target which others hold with delete-sharing
// (Windows 10 1809 and later; older systems and Wine refuse the class).
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kReplaceWithPosixSemantics = 0x1 | 0x2; // replace if exists, POSIX semantics
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE handleOf(std::FILE* stream)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

// Reads or writes (`io`, ReadFile or WriteFile) all `size` bytes at `offset`
// of `file`; false when the system stops short. A transfer at an offset
// still moves the pointer of a handle not opened for overlapped use, which
// the C runtime's stream over it reads and writes at, so it is put back.
template <typename Byte, typename Io>
bool wholly(HANDLE file, Io io, Byte* bytes, std::size_t size, std::uint64_t offset)
{
    LARGE_INTEGER position = {};
    if (!SetFilePointerEx(file, {}, &position, FILE_CURRENT))
        return false;
    bool whole = true;
    while (whole && size > 0) {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD done = 0;
        whole = io(file, bytes, piece, &done, &at) && done > 0;
        bytes += done;
        size -= done;
        offset += done;
    }
    return SetFilePointerEx(file, position, nullptr, FILE_BEGIN) && whole;
}

// A stream over `handle`, which it then owns; nullptr (the handle closed)
// when the runtime has no room for it.
std::FILE* streamOver(HANDLE handle, int flags, const char* mode)
{
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, mode);
    if (!stream)
        _close(fd);
    return stream;
}

// Scanners, the search indexer and sync clients open new files for a moment;
// such a holder makes a rename or a deletion fail with one of these.
bool heldByOthers(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

// Runs `attempt` again while it fails because others hold a file, waiting
// longer each time, while `wait` has time left.
template <typename Attempt> bool retriedWhileHeld(Attempt attempt, HeldWait& wait)
{
    for (DWORD pause = 10;; pause = std::min<DWORD>(2 * pause, 250)) {
        if (attempt())
            return true;
        if (!heldByOthers(GetLastError()) || wait.left.count() <= 0)
            return false;
        const auto slept = std::min(std::chrono::milliseconds(pause), wait.left);
        Sleep(static_cast<DWORD>(slept.count()));
        wait.left -= slept;
    }
}

bool renameByHandle(HANDLE file, const std::wstring& to, FILE_INFO_BY_HANDLE_CLASS kind,
                    DWORD flags)
{
    std::vector<char> room(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(room.data());
    info->Flags = flags;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, to.data(), to.size() * sizeof(wchar_t));
    return SetFileInformationByHandle(file, kind, info, static_cast<DWORD>(room.size())) != 0;
}

// Renames the file open as `file` over `to` while still holding it: with
// POSIX semantics where the system has them, else plainly.
bool renameHeld(HANDLE file, const std::wstring& to)
{
    if (renameByHandle(file, to, kFileRenameInfoEx, kReplaceWithPosixSemantics))
        return true;
    if (heldByOthers(GetLastError()))
        return false;
    return renameByHandle(file, to, FileRenameInfo, TRUE);
}

// Renames the temporary at `from`, open as `stream`, over the tile (`target`
// in full, `tile` as the system takes it). Where renaming through the handle
// is not to be had (an old system, a share), the stream is closed and the
// file renamed by name.
bool renameOver(std::FILE*& stream, const std::wstring& from, const std::wstring& target,
                const std::wstring& tile)
{
    if (stream) {
        if (renameHeld(handleOf(stream), target))
            return true;
        if (heldByOthers(GetLastError()))
            return false;
        std::fclose(stream);
        stream = nullptr;
    }
    return MoveFileExW(from.c_str(), tile.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

// The attributes a replaced tile keeps (hidden, system and the like), given
// to the file about to take its place.
void keepAttributes(HANDLE file, const std::wstring& tile)
{
    const DWORD old = GetFileAttributesW(tile.c_str());
    if (old == INVALID_FILE_ATTRIBUTES || (old & FILE_ATTRIBUTE_REPARSE_POINT))
        return;
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (basic.FileAttributes != 0)
        SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
}

// Adds to `to` the entries of `from` that were (`inherited`) or were not
// inherited from a folder; false when it cannot.
bool addEntries(PACL to, PACL from, bool inherited)
{
    ACL_SIZE_INFORMATION size = {};
    if (!from || !GetAclInformation(from, &size, sizeof size, AclSizeInformation))
        return from == nullptr;
    for (DWORD i = 0; i < size.AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(from, i, &entry))
            return false;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (((header->AceFlags & INHERITED_ACE) != 0) == inherited &&
            !AddAce(to, to->AclRevision, MAXDWORD, entry, header->AceSize))
            return false;
    }
    return true;
}

// The access list of the file open as `file` or, where `file` is null, at
// `path`; its descriptor is the caller's to free.
PACL accessListOf(HANDLE file, const std::wstring& path, PSECURITY_DESCRIPTOR& descriptor,
                  bool& isProtected)
{
    PACL list = nullptr;
    descriptor = nullptr;
    const DWORD got =
        file ? GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                               &list, nullptr, &descriptor)
             : GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                     nullptr, nullptr, &list, nullptr, &descriptor);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    isProtected = got == ERROR_SUCCESS &&
                  GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                  (control & SE_DACL_PROTECTED);
    return got == ERROR_SUCCESS ? list : nullptr;
}

// The access list a replaced tile keeps, given to the file about to take
// its place (open with READ_CONTROL and WRITE_DAC), as a replacement in
// place of the file would keep it: a tile with entries of its own (a share
// where only some may read it) keeps them, and its protection from the
// folder's entries. Unprotected, the new file keeps the entries it inherited
// from the folder when it was made, after the tile's own; protected, the
// tile's list is copied whole. Nothing changes for a tile with no entries
// of its own, or with no list at all (everyone may do anything: left to the
// folder's). Wine keeps no access lists: it answers one made from the Unix
// mode, and setting one changes nothing.
void keepAccessList(HANDLE file, const std::wstring& tile)
{
    PSECURITY_DESCRIPTOR oldDescriptor = nullptr, newDescriptor = nullptr;
    bool isProtected = false, newProtected = false;
    const PACL old = accessListOf(nullptr, tile, oldDescriptor, isProtected);
    const PACL made = accessListOf(file, L"", newDescriptor, newProtected);
    ACL_SIZE_INFORMATION oldSize = {}, madeSize = {};
    if (old && GetAclInformation(old, &oldSize, sizeof oldSize, AclSizeInformation) &&
        (!made || GetAclInformation(made, &madeSize, sizeof madeSize, AclSizeInformation))) {
        std::vector<char> room(sizeof(ACL) + oldSize.AclBytesInUse + madeSize.AclBytesInUse);
        auto* list = reinterpret_cast<PACL>(room.data());
        bool built = InitializeAcl(list, static_cast<DWORD>(room.size()),
                                   std::max<DWORD>(old->AclRevision, ACL_REVISION));
        // Protected, every entry is the tile's own, whatever its flags.
        built =
            built && addEntries(list, old, false) && (!isProtected || addEntries(list, old, true));
        ACL_SIZE_INFORMATION own = {};
        const bool hasOwn = built &&
                            GetAclInformation(list, &own, sizeof own, AclSizeInformation) &&
                            own.AceCount > 0;
        built = built && (isProtected || addEntries(list, made, true));
        const DWORD inheritance = isProtected ? PROTECTED_DACL_SECURITY_INFORMATION
                                              : UNPROTECTED_DACL_SECURITY_INFORMATION;
        if (built && (hasOwn || isProtected))
            SetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | inheritance, nullptr,
                            nullptr, list, nullptr);
    }
    LocalFree(oldDescriptor);
    LocalFree(newDescriptor);
}

bool copyAll(HANDLE from, HANDLE to, std::vector<char>& block)
{
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(from, block.data(), static_cast<DWORD>(block.size()), &got, nullptr))
            return false;
        if (got == 0)
            return SetEndOfFile(to) != 0;
        DWORD put = 0;
        if (!WriteFile(to, block.data(), got, &put, nullptr) || put != got)
            return false;
    }
}

CreateFailure createFailureOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return CreateFailure::nameTaken;
    // NTFS makes a new file's record from free space, where this is a full
    // disk; Wine answers so whatever a Unix file system lacks, room or
    // inodes. roomIn() tells them apart.
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return CreateFailure::noInodes;
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NOT_ENOUGH_QUOTA:
        return CreateFailure::outOfHandles;
    case ERROR_ACCESS_DENIED:
        return CreateFailure::refused;
    default:
        return CreateFailure::other;
    }
}

// The path of the file open as `file` as the system reaches it, every link
// followed (also under Wine, which follows a Unix link when opening); empty
// when the system does not tell.
std::wstring finalPathOf(HANDLE file)
{
    wchar_t path[MAX_PATH];
    DWORD size = GetFinalPathNameByHandleW(file, path, MAX_PATH, FILE_NAME_NORMALIZED);
    if (size > 0 && size < MAX_PATH)
        return std::wstring(path, size);
    if (size == 0)
        return {};
    std::wstring longer(size, L'\0');
    size = GetFinalPathNameByHandleW(file, longer.data(), size, FILE_NAME_NORMALIZED);
    longer.resize(size < longer.size() ? size : 0);
    return longer;
}

// The same for the file at `path`, opened with `flags`.
std::wstring finalPathAt(const std::wstring& path, DWORD flags)
{
    const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                    OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::wstring reached = finalPathOf(file);
    CloseHandle(file);
    return reached;
}

// Where `path` (a folder's and a name) is the entry `file` was opened by:
// the path the system reaches for the file is the folder's and the name. A
// name that is a link to elsewhere, which Wine shows as a file, is not.
bool isEntryOf(HANDLE file, const std::string& path)
{
    const std::size_t split = path.find_last_of("\\/");
    const std::string folder = split == std::string::npos ? "." : path.substr(0, split + 1);
    const std::string name = split == std::string::npos ? path : path.substr(split + 1);
    std::wstring expected = finalPathAt(systemPath(folder), FILE_FLAG_BACKUP_SEMANTICS);
    if (expected.empty())
        return false;
    if (expected.back() != L'\\')
        expected += L'\\';
    const std::wstring reached = finalPathOf(file);
    return !reached.empty() && reached == expected + windows::widen(name);
}

// Writes the complete file at `from` into the tile itself, as a plain write
// of the tile would: possible while every holder of the tile lets others
// write. Never through a link: a tile that is a link (also one that Wine
// shows as the file it points at), or one of several names of a file (the
// mesh, say), is not written.
// Whether the tile open as `file` may be written in place: the entry
// itself (not a link, also not one that Wine shows as the file it points
// at), the only name of its file. `refusal` tells why not.
bool mayWriteInPlace(HANDLE file, const std::string& tile, InPlaceRefusal& refusal)
{
    refusal = InPlaceRefusal::none;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info))
        return false;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        refusal = InPlaceRefusal::link;
    else if (info.nNumberOfLinks != 1)
        refusal = InPlaceRefusal::severalNames;
    else if (!isEntryOf(file, tile))
        refusal = InPlaceRefusal::link;
    return refusal == InPlaceRefusal::none;
}

bool writeInPlace(const std::wstring& from, const std::string& tile, InPlaceRefusal& refusal)
{
    std::vector<char> block(1 << 20);
    HANDLE out =
        CreateFileW(systemPath(tile).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShareAll,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return false;
    bool written = false;
    if (mayWriteInPlace(out, tile, refusal)) {
        HANDLE in = CreateFileW(from.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (in != INVALID_HANDLE_VALUE) {
            written = copyAll(in, out, block);
            CloseHandle(in);
        }
    }
    return CloseHandle(out) && written;
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// When deleting the file open as `file` may go ahead: it is a file, not
// the mesh's file (`mesh`, if given) unless it has another name, and was
// last written `age` ago or earlier.
bool mayDelete(HANDLE file, const BY_HANDLE_FILE_INFORMATION* mesh, std::chrono::seconds age)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (mesh && sameFile(info, *mesh) && info.nNumberOfLinks <= 1))
        return false;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    auto ticks = [](const FILETIME& time) {
        return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    const std::uint64_t ageTicks = static_cast<std::uint64_t>(age.count()) * 10000000;
    return ticks(info.ftLastWriteTime) + ageTicks <= ticks(now);
}

// Deletes the file named `path`, only where the name is the file itself
// (see isEntryOf): Wine deletes the target of a Unix link by its name. The
// deletion goes through the handle, so it takes the file that was checked.
// False, with the system's reason, when it does not go.
bool deleteItself(const std::string& path, const BY_HANDLE_FILE_INFORMATION* mesh = nullptr,
                  std::chrono::seconds age = std::chrono::seconds(0))
{
    // Itself: a link as a link, where the system shows links.
    const HANDLE file =
        CreateFileW(systemPath(path).c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    FILE_DISPOSITION_INFO deletion = {TRUE};
    const bool deleted =
        isEntryOf(file, path) && mayDelete(file, mesh, age) &&
        SetFileInformationByHandle(file, FileDispositionInfo, &deletion, sizeof deletion);
    const DWORD error = deleted ? ERROR_SUCCESS : GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return deleted;
}

// A text no other process, thread or call writes: what a probe holds. Not
// from std::random_device, whose first use takes milliseconds under Wine,
// in every split.
std::string uniqueMark()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return "probe " + std::to_string(GetCurrentProcessId()) + " " +
           std::to_string(GetCurrentThreadId()) + " " + std::to_string(now.QuadPart);
}

// What the small file at `path` holds (its first 256 bytes); none when it
// cannot be read.
std::optional<std::string> contentAt(const std::string& path)
{
    const HANDLE file = CreateFileW(systemPath(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::string held(256, '\0');
    DWORD got = 0;
    const bool read = ReadFile(file, held.data(), static_cast<DWORD>(held.size()), &got, nullptr);
    CloseHandle(file);
    if (!read)
        return std::nullopt;
    held.resize(got);
    return held;
}

// Whether others hold the file at `path` so that it cannot be deleted, the
// one hold worth waiting for. A replacement refused while nobody holds the
// tile so (a sticky folder of another user's tiles, under Wine, answers as
// a holder would) is not waited for.
bool heldAgainstDeletion(const std::wstring& path)
{
    const HANDLE file = CreateFileW(path.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return true; // held so, or being deleted: either may end soon
    CloseHandle(file);
    return false;
}

// Whether the name `path` is the file itself, not a link that Wine shows as
// the file it points at.
bool isItself(const std::string& path)
{
    const HANDLE file = CreateFileW(systemPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool itself = isEntryOf(file, path);
    CloseHandle(file);
    return itself;
}

} // namespace

std::FILE* openRegularFile(const std::string& path)
{
    // Others may go on using the mesh as they could with the runtime's open,
    // and also rename or delete it: a link to it at a tile name is replaced.
    // A directory does not open here; a device or pipe does, and is refused
    // by its kind.
    HANDLE file = CreateFileW(systemPath(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return nullptr;
    }
    return streamOver(file, _O_RDONLY | _O_BINARY, "rb");
}

FileStamp openFileStamp(std::FILE* file)
{
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    if (!GetFileInformationByHandleEx(handleOf(file), FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(handleOf(file), FileStandardInfo, &standard, sizeof standard))
        return {};
    // Times in units of 100 ns.
    return {standard.EndOfFile.QuadPart, basic.LastWriteTime.QuadPart, basic.ChangeTime.QuadPart,
            standard.NumberOfLinks > 0 && !standard.DeletePending};
}

bool replacesMesh(const std::string& tile, const std::string& meshPath)
{
    const std::wstring mesh = finalPathAt(systemPath(meshPath), 0);
    // Opened itself, a link at the tile name reaches the link (on Windows).
    return !mesh.empty() && finalPathAt(systemPath(tile), FILE_FLAG_OPEN_REPARSE_POINT) == mesh;
}

std::int64_t openFilePosition(std::FILE* file)
{
    return ::_ftelli64(file);
}

bool readFileAt(std::FILE* file, std::uint64_t offset, char* bytes, std::size_t size)
{
    return wholly(handleOf(file), ReadFile, bytes, size, offset);
}

bool mayReplace(const std::string& path)
{
    DWORD attributes = GetFileAttributesW(systemPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true; // nothing there, or creating the file will tell
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

bool HeldFile::create(const std::string& path)
{
    discard();
    refusal_ = InPlaceRefusal::none;
    path_ = path; // copied before the file exists, so that it is never lost
    // Without delete-sharing, so that no other split removes it as a
    // leftover while this one writes it.
    // Its access list may be set: a replaced tile's is kept.
    HANDLE file =
        CreateFileW(systemPath(path).c_str(), GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC,
                    FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        path_.clear();
        failure_ = createFailureOf(GetLastError());
        return false;
    }
    stream_ = streamOver(file, _O_WRONLY | _O_BINARY, "wb");
    if (!stream_) {
        discard();
        failure_ = CreateFailure::outOfHandles;
        return false;
    }
    failure_ = CreateFailure::none;
    return true;
}

std::uint64_t roomIn(const std::string& folder)
{
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(systemPath(folder.empty() ? "." : folder).c_str(), &available, nullptr,
                             nullptr))
        return 0;
    return available.QuadPart;
}

bool namesCanChangeIn(const std::string& folder, const std::string& probeName)
{
    // Windows has no append-only folders, but Wine runs in Unix ones, where a
    // deletion reports success and the file stays. So a file of the split's
    // own, under a fresh name drawn as a temporary's, is made, marked and
    // deleted, and must then be gone. Nothing is concluded from, or done to,
    // a name the split did not make: where the name is taken, the
    // temporaries' creation will tell. Linux gives a new file the number of
    // one just deleted: the mark in the file tells this one from another's.
    const std::string probe = folder + probeName;
    const HANDLE file =
        CreateFileW(systemPath(probe).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return true;
    const std::string mark = uniqueMark();
    DWORD written = 0;
    const bool marked =
        WriteFile(file, mark.data(), static_cast<DWORD>(mark.size()), &written, nullptr) &&
        written == mark.size();
    FILE_DISPOSITION_INFO deletion = {TRUE};
    SetFileInformationByHandle(file, FileDispositionInfo, &deletion, sizeof deletion);
    CloseHandle(file);
    return !marked || contentAt(probe) != mark;
}

bool HeldFile::openInPlace(const std::string& tile)
{
    discard();
    // Letting others read and write, as the runtime's own open for writing.
    // Only a file that is there: under Wine, a name that is a link to no
    // file would make one wherever it points.
    const HANDLE file = CreateFileW(systemPath(tile).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    if (!mayWriteInPlace(file, tile, refusal_)) {
        CloseHandle(file);
        return false;
    }
    stream_ = streamOver(file, _O_WRONLY | _O_BINARY, "wb");
    return stream_ != nullptr;
}

namespace {

// The released temporary `path` open again, shared as create() shared it;
// nullptr when it is no longer there.
std::FILE* reopenTemporary(const std::string& path)
{
    HANDLE file =
        CreateFileW(systemPath(path).c_str(), GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC,
                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : streamOver(file, _O_WRONLY | _O_BINARY, "wb");
}

} // namespace

bool HeldFile::cutTo(std::uint64_t size)
{
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    return flush() && SetFilePointerEx(handleOf(stream_), end, nullptr, FILE_BEGIN) &&
           SetEndOfFile(handleOf(stream_));
}

bool HeldFile::replace(const std::string& tile, const std::string& aside, std::uint64_t size,
                       HeldWait& wait)
{
    if (!stream_ && !path_.empty() && !(stream_ = reopenTemporary(path_))) {
        discard();
        return false;
    }
    if (path_.empty()) { // written in place
        const bool cut = cutTo(size);
        close();
        return cut;
    }
    const std::wstring tilePath = systemPath(tile);
    keepAttributes(handleOf(stream_), tilePath);
    keepAccessList(handleOf(stream_), tilePath);
    const std::wstring target = windows::verbatimPath(tile);
    const std::wstring from = systemPath(path_);
    auto renameIn = [&] { return renameOver(stream_, from, target, tilePath); };
    bool renamed = renameIn();
    DWORD error = GetLastError();
    if (!renamed && heldByOthers(error) && heldAgainstDeletion(tilePath)) {
        renamed = retriedWhileHeld(renameIn, wait);
        error = GetLastError();
    }
    if (!renamed && heldByOthers(error)) {
        // Still held. Where every holder lets others delete (the mesh itself
        // at a tile name, say), the old tile can be moved aside: the new one
        // takes its name and the old one goes once its holders let go. Not
        // a link that Wine shows as a file: nothing could delete it but its target.
        const std::wstring asidePath = systemPath(aside);
        if (isItself(tile) && MoveFileExW(tilePath.c_str(), asidePath.c_str(), 0)) {
            renamed = renameIn();
            if (renamed)
                deleteItself(aside);
            else
                MoveFileExW(asidePath.c_str(), tilePath.c_str(), 0);
        }
    }
    if (renamed) {
        path_.clear();
        close();
        return true;
    }
    // Held by one that lets others write but not delete: written in place,
    // as a plain write of the tile would be.
    const bool written = writeInPlace(from, tile, refusal_);
    discard();
    return written;
}

// Windows shares blocks only on ReFS (block cloning), which nothing here can
// test: every byte of a tile is written.
ShareResult HeldFile::shareBlocksOf(std::FILE*)
{
    return ShareResult::refused;
}

ShareResult HeldFile::shareRangeOf(const HeldFile&, std::uint64_t, std::uint64_t)
{
    return ShareResult::refused;
}

std::size_t HeldFile::blockSize() const
{
    return 4096;
}

bool HeldFile::writeAt(std::uint64_t offset, const char* bytes, std::size_t size)
{
    return wholly(handleOf(stream_), WriteFile, bytes, size, offset);
}

void HeldFile::discard()
{
    if (path_.empty()) {
        close();
        return;
    }
    // Deleted through the handle where it is still open, so that it goes
    // whoever else has it open for a moment; else by name, waiting for them.
    FILE_DISPOSITION_INFO deletion = {TRUE};
    const bool marked =
        stream_ && SetFileInformationByHandle(handleOf(stream_), FileDispositionInfo, &deletion,
                                              sizeof deletion);
    close();
    HeldWait wait;
    if (!marked)
        retriedWhileHeld([&] { return deleteItself(path_); }, wait);
    path_.clear();
}

void reclaimTemporaries(const std::string& folder,
                        const std::function<bool(std::string_view name)>& isTemporary,
                        std::FILE* mesh)
{
    BY_HANDLE_FILE_INFORMATION meshInfo;
    if (!GetFileInformationByHandle(handleOf(mesh), &meshInfo))
        return;
    WIN32_FIND_DATAW entry;
    HANDLE entries = FindFirstFileExW(systemPath(folder + "*").c_str(), FindExInfoBasic, &entry,
                                      FindExSearchNameMatch, nullptr, 0);
    if (entries == INVALID_HANDLE_VALUE)
        return;
    do {
        if (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        const std::string name = windows::narrow(entry.cFileName);
        // A running split holds its temporaries without delete-sharing, so
        // the deletion fails for those; one that cannot be seen to hold them
        // (on another machine, or on Linux beside Wine) writes them.
        if (isTemporary(name))
            deleteItself(folder + name, &meshInfo, kLeftoverAge);
    } while (FindNextFileW(entries, &entry));
    FindClose(entries);
}

} // namespace quarnel::tiles
