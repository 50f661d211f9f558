// A private /dev/shm: a mount namespace with a fresh tmpfs there, in a user namespace when needed.
#include "private_shm.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace private_shm {

const char* const kRefusedHere = "user namespaces are off or restricted here";

namespace {

const char* const kShm = "/dev/shm";

std::string failed(const std::string& what, int err)
{
    return what + ": " + std::strerror(err);
}

// Writes `text` to the file `path` of /proc in one write, as the kernel wants for the id maps.
std::string writeProcFile(const std::string& path, const std::string& text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return failed("open " + path, errno);
    }
    const ssize_t n = write(fd, text.data(), text.size());
    const int err = errno;
    close(fd);
    return n == static_cast<ssize_t>(text.size()) ? "" : failed("write " + path, n < 0 ? err : EIO);
}

// Why user namespaces may be refused, for the skip's message.
std::string userNamespaceHint()
{
    return std::string(" (") + kRefusedHere +
           ": see kernel.unprivileged_userns_clone, user.max_user_namespaces and "
           "kernel.apparmor_restrict_unprivileged_userns; none can be made inside a chroot either)";
}

// A mount namespace of its own: by itself where the process may mount (root), else inside a user
// namespace that maps this user and group onto themselves, so the process stays who it is and
// its programs run with no privilege.
std::string unshareMounts()
{
    if (unshare(CLONE_NEWNS) == 0) {
        return "";
    }
    if (errno != EPERM) {
        return failed("unshare(CLONE_NEWNS)", errno);
    }
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        const int err = errno;
        const char* hint = err == EINVAL ? " (the process has threads)" : "";
        return failed("unshare(CLONE_NEWUSER | CLONE_NEWNS)", err) +
               (err == EPERM || err == ENOSPC || err == EUSERS ? userNamespaceHint() : std::string(hint));
    }
    // An unprivileged process may map its group only once it has given up setgroups.
    std::string fault = writeProcFile("/proc/self/setgroups", "deny");
    if (fault.empty()) {
        fault = writeProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n");
    }
    if (fault.empty()) {
        fault = writeProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n");
    }
    return fault.empty() ? "" : fault + userNamespaceHint();
}

std::string makePrivate()
{
    if (isPrivate()) {
        return "";
    }
    std::string fault = unshareMounts();
    if (!fault.empty()) {
        return fault;
    }
    // Else the tmpfs below would show in every namespace that shares mounts with the parent's.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return failed("mount --make-rprivate /", errno);
    }
    if (mount("tmpfs", kShm, "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
        const int err = errno;
        return failed(std::string("mount -t tmpfs tmpfs ") + kShm, err) +
               (err == EPERM ? userNamespaceHint() : "");
    }
    return "";
}

}  // namespace

bool isPrivate()
{
    struct stat mine = {};
    struct stat parents = {};
    const std::string parentShm = "/proc/" + std::to_string(getppid()) + "/root" + kShm;
    return stat(kShm, &mine) == 0 && stat(parentShm.c_str(), &parents) == 0 && mine.st_dev != parents.st_dev;
}

std::string enter()
{
    static const std::string fault = makePrivate();
    return fault;
}

}  // namespace private_shm
