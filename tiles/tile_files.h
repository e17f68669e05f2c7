// The files of a split: the mesh, opened once and read by every pass, and
// tile files written under a temporary name and put in place whole. What a
// platform can refuse, how it holds a file and how it replaces one differ, so
// each platform has its own file.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace quarnel::tiles {

// Opens `path` for reading in binary mode when it is a regular file or a link
// to one; nullptr otherwise, at once (a FIFO or a device is never read). On
// Windows others may go on reading, writing, renaming or deleting it, as they
// could with the runtime's own open.
std::FILE* openRegularFile(const std::string& path);

// What tells that an open file was changed: its size and the times of its
// last modification and last change, to the nanosecond where the system
// keeps them (a rewrite in place at the same size changes the times).
struct FileStamp {
    std::int64_t size = -1; // -1: the system does not tell
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    bool named = true; // the file still has a name

    // Whether the file holds what it held when stamped `before`. Losing its
    // last name (another file renamed over it) changes the time of last
    // change alone; a write changes the time of last modification too.
    bool sameContentAs(const FileStamp& before) const
    {
        return size >= 0 && size == before.size && modified == before.modified &&
               (changed == before.changed || !named);
    }
};
FileStamp openFileStamp(std::FILE* file);

// How far the open file `file` has been read, or -1 when the system does not tell.
std::int64_t openFilePosition(std::FILE* file);

// Reads `size` bytes at `offset` of the open file `file`, whatever has been
// read of it; false when they cannot all be read. The file's position is
// left alone: its stream reads on from where it was, and openFilePosition
// answers what it did before.
bool readFileAt(std::FILE* file, std::uint64_t offset, char* bytes, std::size_t size);

// Whether a new tile file may take the place of what is at `path`: nothing,
// a link (replaced itself; its target is never touched) or a regular file
// that is not read-only. A read-only file is refused whatever the privileges
// of the process, and so is a directory or anything else.
bool mayReplace(const std::string& path);

// Whether putting a file at `tile` would change what `meshPath` reads:
// `tile` is the directory entry of the mesh's file, or a link that the mesh's
// path goes through. A link at `tile` pointing at the mesh is not (it is
// replaced itself), nor is another (hard) name of the mesh's file. Under Wine,
// which shows no links, a link at `tile` to the mesh counts as the mesh.
bool replacesMesh(const std::string& tile, const std::string& meshPath);

enum class ShareResult {
    shared,  // the temporary holds the mesh's bytes, its blocks shared with the mesh
    refused, // the file system cannot share them, or not between these files: nothing changed
    failed,  // it could but did not (out of room, say)
};

enum class CreateFailure {
    none,
    nameTaken,    // something is at the path already (a link included: never followed)
    outOfHandles, // no file handle left: fewer files at once may do
    noInodes,     // no new file for want of space, where there may be room (a count of
                  // files fixed when the file system was made, used up): an existing
                  // file may still grow as far as roomIn() tells
    full,         // no room (a full disk, or the user's quota): nothing may grow
    refused,      // the folder takes no new file from this process (its permissions)
    other,
};

// The bytes this process may still write into `folder`'s file system; 0
// when the system does not tell.
std::uint64_t roomIn(const std::string& folder);

// Why a tile that had to be written in place (its folder lets no new file
// take its place) was not: its name is a link, never written through, or one
// of several names of a file (the mesh's, say), never written in place.
enum class InPlaceRefusal { none, link, severalNames };

// Whether the names in `folder` can be renamed over and removed: not in an
// append-only or immutable folder (Linux), where every temporary would stay.
// Where the platform can only tell by trying (Windows, where Wine runs in
// Unix folders), a file of `probeName` (a fresh name of the split's own
// drawing, as a temporary's) is made and deleted; a name that is taken
// tells nothing, and nothing else is touched.
bool namesCanChangeIn(const std::string& folder, const std::string& probeName);

// What a split may still spend waiting for old tiles that others hold
// (Windows): about two seconds in all, however many tiles are held, since a
// sync client may hold every tile of a folder for a moment.
struct HeldWait {
    std::chrono::milliseconds left{2000};
};

// A temporary file, created new and held while it is written: locked on
// POSIX, open without delete-sharing on Windows, so that reclaimTemporaries
// of another split never takes it. Removed when destroyed unless put in place.
class HeldFile {
  public:
    HeldFile() = default;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile() { discard(); }

    // Creates `path` for writing in binary mode; false, with the reason in
    // failure(), when it cannot.
    bool create(const std::string& path);
    CreateFailure failure() const { return failure_; }

    // Opens the tile file `tile` itself for writing, for a tile that cannot
    // have a temporary: written from its start and cut to its new size once
    // complete, as a plain write would (not atomic). Never through a link, nor
    // into a file of several names (the mesh's, say). False when it cannot.
    bool openInPlace(const std::string& tile);

    // Why the last openInPlace, or the writing in place of replace(), found
    // the tile no file to write in place; none when that was not why it failed.
    InPlaceRefusal inPlaceRefusal() const { return refusal_; }

    std::FILE* stream() const { return stream_; }

    // Flushes what the stream holds; false when not everything was written.
    bool flush() { return std::fflush(stream_) == 0 && !std::ferror(stream_); }

    // Flushes and closes the complete temporary but keeps it, so that a run
    // writing many files holds few of them open at once; replace() opens it
    // again. Unheld, it is still no leftover to another split's
    // reclaimTemporaries until kLeftoverAge has passed. False when not
    // everything was written.
    bool release()
    {
        const bool written = flush();
        close();
        return written;
    }

    // Makes the temporary, still empty, a copy of `mesh` that shares the
    // mesh's blocks instead of writing them, on file systems that copy a
    // block only once it is written (XFS with reflink, btrfs). Later writes
    // with writeAt change blocks of the copy, never the mesh.
    ShareResult shareBlocksOf(std::FILE* mesh);

    // The same for `size` bytes at `offset` of `source`, another temporary,
    // put at the same offset of this one; `offset` and `size` are multiples
    // of blockSize().
    ShareResult shareRangeOf(const HeldFile& source, std::uint64_t offset, std::uint64_t size);

    // The unit in which blocks are shared: a write of whole blocks at a
    // multiple of it takes no bytes of the old block along.
    std::size_t blockSize() const;

    // Flushes the stream and makes the file `size` bytes long; false when it
    // cannot.
    bool cutTo(std::uint64_t size);
    // Writes `size` bytes at `offset` (the stream itself is left alone);
    // false when not all were written.
    bool writeAt(std::uint64_t offset, const char* bytes, std::size_t size);

    // Puts the complete file, `size` bytes, in the place of `tile` (a link
    // itself, never its target), keeping the old file's permission bits and
    // access list (POSIX) or attributes and access list (Windows). On Windows a tile that
    // others hold is waited for while `wait` has time left (the time is taken
    // from it); then, where they let others delete it, it is moved to `aside`
    // (a fresh temporary name) to make room. Where the tile cannot be
    // replaced but may be written (held by others who let them write; a
    // folder whose names only their owners may replace), it is written in
    // place. False when the tile keeps what it had. The temporary is gone
    // either way. A file opened in place is cut to `size`.
    bool replace(const std::string& tile, const std::string& aside, std::uint64_t size,
                 HeldWait& wait);

    // Closes and removes the temporary, if there is one.
    void discard();

  private:
    void close()
    {
        if (stream_)
            std::fclose(stream_);
        stream_ = nullptr;
    }

    std::string path_; // the temporary's, removed with it; empty in place
    std::FILE* stream_ = nullptr;
    CreateFailure failure_ = CreateFailure::none;
    InPlaceRefusal refusal_ = InPlaceRefusal::none;
};

// How long a temporary of a running split can go unwritten, with a wide
// margin: the longest is one pass over the mesh (a file that shares the
// mesh's blocks may get no write in it), minutes for the largest meshes on a
// slow share. A split on another machine, or a Windows split beside a Linux
// one, cannot see the other's hold on a temporary; only its age tells.
inline constexpr std::chrono::seconds kLeftoverAge{60 * 60};

// Removes, from `folder`, the temporaries that splits which no longer run
// left behind (killed, crashed): every entry whose name `isTemporary`
// accepts, is a regular file itself (never through a link), is not held by a
// running split and was last written kLeftoverAge ago or earlier. The file of
// `mesh` is never removed (unless the entry is only a second name of it), nor
// is anything else.
void reclaimTemporaries(const std::string& folder,
                        const std::function<bool(std::string_view name)>& isTemporary,
                        std::FILE* mesh);

} // namespace quarnel::tiles
