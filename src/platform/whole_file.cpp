#include "platform/whole_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/signals.hpp"

namespace {

bool fail(std::string& message, const std::string& path, const char* cause) {
    message = "cannot write ";
    message += path;
    message += ": ";
    message += cause;
    return false;
}

// A link is followed only when it is the user's own or root's: another user's
// could point the write at any file the user may write, and could be turned
// elsewhere between a look and an open.
bool may_follow(const struct stat& link) { return link.st_uid == ::geteuid() || link.st_uid == 0; }

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where a path leads: its folder open (O_PATH), the name in it, and the
// status of the file there, if there is one.
struct Place {
    int folder = -1;
    std::string name;
    struct stat seen {};
    bool exists = false;
};

// Causes of a refusal that have no errno.
constexpr int another_users_link = -1;
constexpr int replaced_meanwhile = -2;

// Adds the names of path to the way, the next one last; a path that ends in
// "/" names the folder itself, as ".".
void add_names(const std::string& path, std::vector<std::string>& way) {
    std::vector<std::string> names;
    for (std::size_t start = 0; start < path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) names.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    if (path.back() == '/') names.push_back(".");
    way.insert(way.end(), names.rbegin(), names.rend());
}

// Walks path a name at a time, as the kernel would, but follows a link (on
// the way or at the end) only where may_follow allows, and opens each folder
// and link it passes, so that what is followed is the one looked at. 0, a
// cause above, or the errno that stops the way. path is not empty.
int find(const std::string& path, Place& place) {
    std::vector<std::string> way;
    add_names(path, way);
    int folder = ::open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return errno;
    int error = 0;
    for (int links = 0; error == 0;) {
        const std::string name = way.back();
        way.pop_back();
        const bool last = way.empty();
        struct stat looked {};
        if (last) {
            // The look at the file itself.
            if (::fstatat(folder, name.c_str(), &looked, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) {
                    error = errno;
                    break;
                }
                place.folder = folder;
                place.name = name;
                return 0;
            }
            if (!S_ISLNK(looked.st_mode)) {
                place.folder = folder;
                place.name = name;
                place.seen = looked;
                place.exists = true;
                return 0;
            }
        }
        struct stat st {};
        const int opened = ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (opened < 0 || ::fstat(opened, &st) != 0) {
            error = errno;
        } else if (last && !same_file(st, looked)) {
            error = replaced_meanwhile;
        } else if (S_ISDIR(st.st_mode) && !last) {
            ::close(folder);
            folder = opened;
            continue;
        } else if (!S_ISLNK(st.st_mode)) {
            error = ENOTDIR;
        } else if (++links > 40) {
            error = ELOOP;
        } else if (!may_follow(st)) {
            error = another_users_link;
        } else {
            char target[PATH_MAX];
            const ssize_t length = ::readlinkat(opened, "", target, sizeof target - 1);
            if (length <= 0) {
                error = length < 0 ? errno : ENOENT;
            } else {
                const std::string to(target, static_cast<std::size_t>(length));
                add_names(to, way);
                if (to[0] == '/') {
                    ::close(folder);
                    folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                    if (folder < 0) error = errno;
                }
            }
        }
        if (opened >= 0) ::close(opened);
    }
    if (folder >= 0) ::close(folder);
    return error;
}

const char* kind_of(mode_t mode) {
    if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
    if (S_ISCHR(mode)) return "it is a character device, not a regular file";
    if (S_ISBLK(mode)) return "it is a block device, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    return "it is not a regular file";
}

constexpr char replaced_text[] = "it was replaced by another file while being opened";

// What ">" asks of the file: that the user may write it. Opened without
// following a link and without waiting for a reader, it must still be the
// file looked at; nothing is written to it.
const char* check_writable(const Place& place) {
    const int fd = ::openat(place.folder, place.name.c_str(),
                            O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP || errno == ENXIO ? replaced_text : std::strerror(errno);
    struct stat now {};
    const bool same = ::fstat(fd, &now) == 0 && same_file(now, place.seen);
    ::close(fd);
    return same ? nullptr : replaced_text;
}

// A new name of 14 bytes in the folder, so that any name the folder takes has
// room for its temporary one.
int make_temporary(int folder, char (&name)[16]) {
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Without the kernel's randomness, the attempts still differ.
        unsigned char random[6] = {};
        if (::getrandom(random, sizeof random, GRND_NONBLOCK) != sizeof random)
            for (std::size_t i = 0; i < sizeof random; ++i)
                random[i] = static_cast<unsigned char>((::getpid() >> (i * 5)) + attempt * 7);
        std::memcpy(name, ".lsqfit-", 8);
        for (int i = 0; i < 6; ++i) name[8 + i] = digits[random[i] % (sizeof digits - 1)];
        name[14] = '\0';
        const int fd =
            ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The signals that end a run, held back while the temporary file exists;
// faults stay deliverable, as they cannot wait.
sigset_t ending_signals() {
    sigset_t set;
    sigfillset(&set);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
        sigdelset(&set, fault);
    return set;
}

// The file-size limit's signal, raised by the write that failed, has been
// answered by its EFBIG.
void forget_file_size_signal() {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGXFSZ);
    const timespec now{0, 0};
    while (::sigtimedwait(&only, nullptr, &now) == SIGXFSZ) {
    }
}

int write_beside(const Place& place, ContentWriter write, void* context, char* cause,
                 std::size_t size) {
    char temporary[16];
    const int fd = make_temporary(place.folder, temporary);
    if (fd < 0) return errno;
    if (place.exists) {
        // The owner where the user may give it (root), else the group where
        // the user is in it; then the mode, which a change of owner clears.
        if (::fchown(fd, place.seen.st_uid, place.seen.st_gid) != 0)
            (void)!::fchown(fd, static_cast<uid_t>(-1), place.seen.st_gid);
        (void)!::fchmod(fd, place.seen.st_mode & 0777);
    }
    int error = write(fd, context, cause, size);
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::renameat(place.folder, temporary, place.folder, place.name.c_str()) != 0)
        error = errno;
    if (error != 0) ::unlinkat(place.folder, temporary, 0);
    return error;
}

}  // namespace

bool write_whole_file(const std::string& path, ContentWriter write, void* context,
                      std::string& message) {
    char cause[256] = "";
    if (path == "-") {
        const int error = write(STDOUT_FILENO, context, cause, sizeof cause);
        if (error == EPIPE) end_as_filter(sigpipe_ignored());
        if (error == 0) return true;
        return fail(message, path, error > 0 ? std::strerror(error) : cause);
    }
    if (path.empty()) return fail(message, path, std::strerror(ENOENT));
    Place place;
    if (const int error = find(path, place))
        return fail(message, path,
                    error == another_users_link   ? "it is another user's link"
                    : error == replaced_meanwhile ? replaced_text
                                                  : std::strerror(error));
    const char* refusal = nullptr;
    if (place.exists && !S_ISREG(place.seen.st_mode))
        refusal = kind_of(place.seen.st_mode);
    else if (place.exists)
        refusal = check_writable(place);
    if (refusal) {
        ::close(place.folder);
        return fail(message, path, refusal);
    }

    const sigset_t ending = ending_signals();
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &ending, &old);
    const int error = write_beside(place, write, context, cause, sizeof cause);
    if (error == EFBIG) forget_file_size_signal();
    ::close(place.folder);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);  // one held back ends the run now
    if (error == 0) return true;
    return fail(message, path, error > 0 ? std::strerror(error) : cause);
}
