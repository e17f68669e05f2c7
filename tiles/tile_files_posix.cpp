#include "tiles/tile_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

namespace quarnel::tiles {

namespace {

// Whether `fd` is still the file at `path`: a temporary can be taken away
// between its creation and its lock by a split that found it unlocked.
bool isAt(int fd, const std::string& path)
{
    struct stat opened, named;
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Reads or writes (`io`, pread or pwrite) all `size` bytes at `offset`; false
// when the system stops short.
template <typename Byte, typename Io>
bool wholly(Io io, Byte* bytes, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        const ssize_t done = io(bytes, size, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        bytes += done;
        size -= static_cast<std::size_t>(done);
        offset += static_cast<std::uint64_t>(done);
    }
    return true;
}

// Why no file could be made in `folder` for want of space (ENOSPC): its
// count of files used up while it has room (ext4 and tmpfs fix theirs when
// made), or no room at all. XFS and btrfs make the inodes of new files from
// free space, so there it is a full disk, whatever statvfs counts.
CreateFailure spaceFailureIn(const std::string& folder)
{
    constexpr decltype(statfs::f_type) kXfs = 0x58465342, kBtrfs = 0x9123683e;
    const char* path = folder.empty() ? "." : folder.c_str();
    struct statfs kind;
    struct statvfs room;
    if (::statfs(path, &kind) != 0 || kind.f_type == kXfs || kind.f_type == kBtrfs ||
        ::statvfs(path, &room) != 0)
        return CreateFailure::full;
    return room.f_files > 0 && room.f_ffree == 0 && room.f_bavail > 0 ? CreateFailure::noInodes
                                                                      : CreateFailure::full;
}

CreateFailure createFailureOf(int error, const std::string& folder)
{
    switch (error) {
    case EEXIST:
        return CreateFailure::nameTaken;
    case ENOSPC:
        return spaceFailureIn(folder);
    case EDQUOT:
        return CreateFailure::full;
    case EMFILE:
    case ENFILE:
        return CreateFailure::outOfHandles;
    case EACCES:
    case EPERM:
        return CreateFailure::refused;
    default:
        return CreateFailure::other;
    }
}

} // namespace

std::FILE* openRegularFile(const std::string& path)
{
    // Non-blocking, so that opening a FIFO does not wait for a writer; the
    // kind is then checked on what was opened, not on the name.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file)
        ::close(fd);
    return file;
}

namespace {

std::int64_t nanoseconds(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

FileStamp openFileStamp(std::FILE* file)
{
    struct stat status;
    if (::fstat(::fileno(file), &status) != 0)
        return {};
    return {status.st_size, nanoseconds(status.st_mtim), nanoseconds(status.st_ctim),
            status.st_nlink > 0};
}

std::int64_t openFilePosition(std::FILE* file)
{
    return ::ftello(file);
}

bool readFileAt(std::FILE* file, std::uint64_t offset, char* bytes, std::size_t size)
{
    const int fd = ::fileno(file);
    return wholly(
        [fd](char* at, std::size_t count, off_t from) { return ::pread(fd, at, count, from); },
        bytes, size, offset);
}

bool mayReplace(const std::string& path)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        return errno == ENOENT;
    if (S_ISLNK(status.st_mode))
        return true;
    return S_ISREG(status.st_mode) && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

namespace {

// A directory entry: the folder that holds it, as a file, and its name.
struct Entry {
    dev_t device;
    ino_t inode;
    std::string name;
    bool operator==(const Entry&) const = default;
};

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::optional<Entry> entryOf(const std::string& path)
{
    const std::string folder = folderOf(path);
    struct stat status;
    if (::stat(folder.empty() ? "." : folder.c_str(), &status) != 0)
        return std::nullopt;
    return Entry{status.st_dev, status.st_ino, path.substr(folder.size())};
}

// The target of the link at `path`, as a path; empty when it is no link.
std::string linkTarget(const std::string& path)
{
    char target[PATH_MAX];
    const ssize_t size = ::readlink(path.c_str(), target, sizeof target);
    if (size <= 0 || static_cast<std::size_t>(size) >= sizeof target)
        return {};
    std::string next(target, static_cast<std::size_t>(size));
    return next.front() == '/' ? next : folderOf(path) + next;
}

} // namespace

bool replacesMesh(const std::string& tile, const std::string& meshPath)
{
    const std::optional<Entry> tileEntry = entryOf(tile);
    std::string path = meshPath;
    // The entries the mesh's path goes through, link by link, up to the
    // system's own limit of links followed.
    for (int link = 0; tileEntry && !path.empty() && link <= 40; ++link) {
        if (entryOf(path) == tileEntry)
            return true;
        path = linkTarget(path);
    }
    return false;
}

bool HeldFile::create(const std::string& path)
{
    discard();
    refusal_ = InPlaceRefusal::none;
    path_ = path; // copied before the file exists, so that it is never lost
    // Readable too, so that another temporary may share blocks of it.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        path_.clear();
        failure_ = createFailureOf(error, folderOf(path));
        return false;
    }
    // The lock tells reclaimTemporaries that this split still runs. Taken
    // from another split in the moment before it, the name is given up.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !isAt(fd, path)) {
        path_.clear();
        ::close(fd);
        failure_ = CreateFailure::nameTaken;
        return false;
    }
    stream_ = ::fdopen(fd, "wb");
    if (!stream_) {
        discard();
        ::close(fd);
        failure_ = CreateFailure::other;
        return false;
    }
    failure_ = CreateFailure::none;
    return true;
}

std::uint64_t roomIn(const std::string& folder)
{
    struct statvfs room;
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &room) != 0)
        return 0;
    return static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize;
}

bool namesCanChangeIn(const std::string& folder, const std::string&)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true; // creating the temporaries will tell
    int flags = 0;
    const bool fixed = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                       (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
    ::close(fd);
    return !fixed;
}

namespace {

// Opens the regular file `path` itself for writing, without cutting it:
// never through a link, nor into a file that has other names.
int openItselfForWriting(const std::string& path, InPlaceRefusal& refusal)
{
    // Made only where missing: some systems refuse O_CREAT on another user's
    // file in a sticky folder, even where it exists.
    constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(path.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT)
        fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    struct stat status;
    refusal = InPlaceRefusal::none;
    if (fd < 0) {
        if (errno == ELOOP) // O_NOFOLLOW met a link
            refusal = InPlaceRefusal::link;
        return -1;
    }
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        if (S_ISREG(status.st_mode) && status.st_nlink > 1)
            refusal = InPlaceRefusal::severalNames;
        ::close(fd);
        return -1;
    }
    return fd;
}

// Copies all of `from` into `to` from their starts and cuts `to` there.
bool copyWhole(int from, int to)
{
    std::vector<char> block(1 << 20);
    for (std::uint64_t at = 0;;) {
        const ssize_t got = ::pread(from, block.data(), block.size(), static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return ::ftruncate(to, static_cast<off_t>(at)) == 0;
        const auto size = static_cast<std::size_t>(got);
        if (!wholly([to](const char* bytes, std::size_t count,
                         off_t offset) { return ::pwrite(to, bytes, count, offset); },
                    block.data(), size, at))
            return false;
        at += size;
    }
}

// Gives the file `fd` the old tile's permission bits, its owner and group
// where the process may, and its access list.
void keepPermissions(int fd, const std::string& tile)
{
    struct stat old;
    if (::lstat(tile.c_str(), &old) != 0 || !S_ISREG(old.st_mode))
        return; // a link's own mode means nothing
    if (::fchown(fd, old.st_uid, old.st_gid) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    constexpr const char* kAccessList = "system.posix_acl_access";
    char list[4096];
    const ssize_t size = ::lgetxattr(tile.c_str(), kAccessList, list, sizeof list);
    // A tile without a list of its own gets none: the temporary took one
    // from the folder's default list, which may let others in.
    if (size < 0 && errno == ENODATA)
        (void)::fremovexattr(fd, kAccessList);
    (void)::fchmod(fd, old.st_mode & 07777);
    // After the bits: the list's mask is the group bits of a file that has one.
    if (size > 0)
        (void)::fsetxattr(fd, kAccessList, list, static_cast<std::size_t>(size), 0);
}

} // namespace

bool HeldFile::openInPlace(const std::string& tile)
{
    discard();
    const int fd = openItselfForWriting(tile, refusal_);
    if (fd >= 0 && !(stream_ = ::fdopen(fd, "wb")))
        ::close(fd);
    return stream_ != nullptr;
}

namespace {

// The released temporary `path` open again for writing, held as create()
// held it; nullptr when it is no longer there.
std::FILE* reopenTemporary(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return nullptr;
    std::FILE* stream = nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && isAt(fd, path))
        stream = ::fdopen(fd, "wb");
    if (!stream)
        ::close(fd);
    return stream;
}

} // namespace

bool HeldFile::cutTo(std::uint64_t size)
{
    return flush() && ::ftruncate(::fileno(stream_), static_cast<off_t>(size)) == 0;
}

bool HeldFile::replace(const std::string& tile, const std::string&, std::uint64_t size, HeldWait&)
{
    if (!stream_ && !path_.empty() && !(stream_ = reopenTemporary(path_))) {
        discard();
        return false;
    }
    const int fd = ::fileno(stream_);
    if (path_.empty()) { // written in place
        const bool cut = cutTo(size);
        close();
        return cut;
    }
    keepPermissions(fd, tile);
    if (std::rename(path_.c_str(), tile.c_str()) == 0) {
        path_.clear();
        close();
        return true;
    }
    // A folder where only a file's owner may replace it (sticky), say: the
    // tile is written in place where the process may write it.
    bool written = false;
    if (errno == EPERM || errno == EACCES) {
        const int to = openItselfForWriting(tile, refusal_);
        written = to >= 0 && copyWhole(fd, to);
        if (to >= 0 && ::close(to) != 0)
            written = false;
    }
    discard();
    return written;
}

namespace {

ShareResult shareResultOf(int error)
{
    switch (error) {
    case EOPNOTSUPP: // the file system cannot (tmpfs, ext4)
    case ENOTTY:     // nor can its driver be asked
    case EXDEV:      // the mesh lies on another file system
    case EINVAL:     // its rules refuse these files (or the file-size limit)
    case ETXTBSY:
    case EPERM:
        return ShareResult::refused;
    default:
        return ShareResult::failed;
    }
}

} // namespace

ShareResult HeldFile::shareBlocksOf(std::FILE* mesh)
{
    if (::ioctl(::fileno(stream_), FICLONE, ::fileno(mesh)) == 0)
        return ShareResult::shared;
    return shareResultOf(errno);
}

ShareResult HeldFile::shareRangeOf(const HeldFile& source, std::uint64_t offset, std::uint64_t size)
{
    file_clone_range range = {};
    range.src_fd = ::fileno(source.stream_);
    range.src_offset = offset;
    range.src_length = size;
    range.dest_offset = offset;
    if (::ioctl(::fileno(stream_), FICLONERANGE, &range) == 0)
        return ShareResult::shared;
    return shareResultOf(errno);
}

std::size_t HeldFile::blockSize() const
{
    struct stat status;
    if (::fstat(::fileno(stream_), &status) != 0 || status.st_blksize <= 0)
        return 0;
    return static_cast<std::size_t>(status.st_blksize);
}

bool HeldFile::writeAt(std::uint64_t offset, const char* bytes, std::size_t size)
{
    const int fd = ::fileno(stream_);
    return wholly([fd](const char* at, std::size_t count,
                       off_t from) { return ::pwrite(fd, at, count, from); },
                  bytes, size, offset);
}

void HeldFile::discard()
{
    // Removed while still locked, so no other split takes it for a leftover.
    if (!path_.empty())
        ::unlink(path_.c_str());
    path_.clear();
    close();
}

namespace {

// Whether the regular file `status` may go as a leftover: not written for
// kLeftoverAge, and not the mesh's file (`mesh`) unless a name of it stays.
bool mayGo(const struct stat& status, const struct stat& mesh)
{
    const bool isMesh = status.st_dev == mesh.st_dev && status.st_ino == mesh.st_ino;
    return S_ISREG(status.st_mode) && (!isMesh || status.st_nlink > 1) &&
           status.st_mtime <= std::time(nullptr) - kLeftoverAge.count();
}

} // namespace

void reclaimTemporaries(const std::string& folder,
                        const std::function<bool(std::string_view name)>& isTemporary,
                        std::FILE* mesh)
{
    struct stat meshStatus;
    if (::fstat(::fileno(mesh), &meshStatus) != 0)
        return;
    // Closed also when a path cannot be had for lack of memory.
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(
        ::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
    if (!entries)
        return;
    while (const dirent* entry = ::readdir(entries.get())) {
        if (!isTemporary(entry->d_name))
            continue;
        const std::string path = folder + entry->d_name;
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A running split holds the lock until its temporary is gone; one
        // that cannot be seen to hold it (another machine, Wine) writes it.
        struct stat status;
        if (::fstat(fd, &status) == 0 && mayGo(status, meshStatus) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && isAt(fd, path))
            ::unlink(path.c_str());
        ::close(fd);
    }
}

} // namespace quarnel::tiles
