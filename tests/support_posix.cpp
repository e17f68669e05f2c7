#include "support.h"

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace quarnel::testing {

FileSizeLimit::FileSizeLimit(std::uint64_t bytes)
{
    rlimit before;
    if (::getrlimit(RLIMIT_FSIZE, &before) != 0)
        return;
    current_ = before.rlim_cur;
    maximum_ = before.rlim_max;
    // Ignored first: a write past the limit would otherwise end the process.
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before;
    limit.rlim_cur = bytes;
    set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    if (!set_)
        std::signal(SIGXFSZ, handler_);
}

FileSizeLimit::~FileSizeLimit()
{
    if (!set_)
        return;
    const rlimit before = {current_, maximum_};
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, handler_);
}

namespace {

// Whether the shell runs `command` to a zero exit status.
bool succeeds(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// Makes `kind` on the image file `image` of `size` and mounts it on
// `folder`; answers why not, or empty.
std::string mountImage(const std::string& kind, const std::string& size, const std::string& image,
                       const std::string& folder)
{
    const std::string make = kind == "xfs"    ? "mkfs.xfs -q -f -m reflink=1 "
                             : kind == "ext4" ? "mkfs.ext4 -q -F -N 64 -I 128 "
                                              : "mkfs.btrfs -q -f ";
    if (!succeeds("truncate -s " + size + " " + image + " && " + make + image + " >/dev/null 2>&1"))
        return "cannot make " + kind + " (mkfs." + kind + " missing?)";
    if (!succeeds("mount -o loop " + image + " " + folder + " 2>/dev/null"))
        return "cannot mount " + kind + " here (a loop device for an image)";
    return "";
}

} // namespace

MountedFileSystem::MountedFileSystem(const std::string& kind, const std::string& size,
                                     const std::string& tmpfsOptions)
    : scratch_("mounted-" + kind), folder_(scratch_.path() + "mounted/")
{
    fs::create_directories(folder_);
    if (::geteuid() != 0) {
        refusal_ = "mounting a file system needs root";
    } else if (kind != "tmpfs") {
        refusal_ = mountImage(kind, size, scratch_.path() + "image", folder_);
    } else {
        const std::string options =
            "size=" + size + (tmpfsOptions.empty() ? "" : ",") + tmpfsOptions;
        if (::mount("quarnel-test", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0)
            refusal_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    }
}

MountedFileSystem::~MountedFileSystem()
{
    // Detached, so that a file still open on it does not keep it mounted.
    if (refusal_.empty())
        ::umount2(folder_.c_str(), MNT_DETACH);
}

std::string MountedFileSystem::folder(const std::string& name) const
{
    fs::create_directories(folder_ + name);
    return folder_ + name + "/";
}

} // namespace quarnel::testing
