#include "processor/AtomicFile.h"

#include "processor/SafeXml.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace darv
{
namespace
{
std::atomic<atomicfile::FaultHook> faultHook{nullptr};

// The injected errno for a step, 0 to go on, or simulatedCrash.
int injectedFault(atomicfile::Step step)
{
    if (auto hook = faultHook.load())
        return hook(step);
    return 0;
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write(fd, data, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// A rename that never replaces: the kernel's own when the file system has it,
// else a hard link (which fails on an existing name) and removal of the source.
int renameWithoutReplacing(const char* from, const char* to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
#endif
    if (::link(from, to) != 0)
        return errno;
    ::unlink(from);
    return 0;
}

// Makes the rename itself durable. A failure here changes nothing about the
// result: the new file is already in place.
void syncFolder(const juce::File& folder)
{
    const int fd = ::open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync(fd);
        ::close(fd);
    }
}

int writeThroughTemporary(const juce::File& target, const juce::String& text, bool replace)
{
    if (target == juce::File())
        return atomicWriteFailed;

    target.getParentDirectory().createDirectory();

    const auto temporary = atomicfile::temporarySiblingFor(target);
    const auto temporaryPath = temporary.getFullPathName();
    const auto targetPath = target.getFullPathName();

    // Exclusive creation: never append to, truncate or follow anything that
    // already carries the temporary name.
    int fault = injectedFault(atomicfile::Step::createTemporary);
    if (fault == atomicfile::simulatedCrash)
        return atomicWriteFailed;
    const int fd =
        fault != 0 ? -1 : ::open(temporaryPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return atomicWriteFailed;

    auto fail = [&](bool stillOpen)
    {
        if (stillOpen)
            ::close(fd);
        ::unlink(temporaryPath.toRawUTF8());
        return atomicWriteFailed;
    };

    const char* utf8 = text.toRawUTF8();
    const size_t size = text.getNumBytesAsUTF8();

    fault = injectedFault(atomicfile::Step::write);
    if (fault == atomicfile::simulatedCrash)
        return atomicWriteFailed;
    if (fault != 0 || !writeAll(fd, utf8, size))
        return fail(true);

    fault = injectedFault(atomicfile::Step::sync);
    if (fault == atomicfile::simulatedCrash)
        return atomicWriteFailed;
    if (fault != 0 || ::fsync(fd) != 0)
        return fail(true);

    fault = injectedFault(atomicfile::Step::close);
    if (fault == atomicfile::simulatedCrash)
        return atomicWriteFailed;
    if (fault != 0)
        return fail(true);
    if (::close(fd) != 0)
        return fail(false);

    fault = injectedFault(atomicfile::Step::rename);
    if (fault == atomicfile::simulatedCrash)
        return atomicWriteFailed;
    int error = fault;
    if (error == 0)
    {
        if (replace)
            error = ::rename(temporaryPath.toRawUTF8(), targetPath.toRawUTF8()) == 0 ? 0 : errno;
        else
            error = renameWithoutReplacing(temporaryPath.toRawUTF8(), targetPath.toRawUTF8());
    }

    if (error != 0)
    {
        ::unlink(temporaryPath.toRawUTF8());
        if (!replace && error == EEXIST)
            return atomicWriteTargetExists;
        const bool mayBeLocked = error == EACCES || error == EPERM;
        return atomicWriteResultForRenameError(error, mayBeLocked && isFileLocked(target));
    }

    syncFolder(target.getParentDirectory());
    return atomicWriteOk;
}
} // namespace

int writeFileAtomically(const juce::File& target, const juce::String& text)
{
    return writeThroughTemporary(target, text, true);
}

int writeNewFileAtomically(const juce::File& target, const juce::String& text)
{
    return writeThroughTemporary(target, text, false);
}

bool isFileLocked(const juce::File& file)
{
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    // A shared probe conflicts only with an exclusive holder.
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

bool readRegularTextFile(const juce::File& file, size_t maximumBytes, juce::String& text)
{
    text = {};
    // Opened without blocking, so a FIFO with no writer cannot hang the
    // caller, and checked on the open descriptor, so nothing can be swapped
    // in between the check and the read.
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;

    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<unsigned long long>(info.st_size) > maximumBytes)
    {
        ::close(fd);
        return false;
    }

    juce::MemoryBlock data;
    char buffer[16384];
    bool ok = true;
    for (;;)
    {
        const auto got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (got == 0)
            break;
        data.append(buffer, static_cast<size_t>(got));
        // The file may have grown since it was measured.
        if (data.getSize() > maximumBytes)
        {
            ok = false;
            break;
        }
    }
    ::close(fd);
    if (!ok)
        return false;

    // Editors on other systems often put a byte-order mark in front of UTF-8;
    // it is no part of the text.
    const auto* bytes = static_cast<const unsigned char*>(data.getData());
    size_t skip = 0;
    if (data.getSize() >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
        skip = 3;
    return textFromUtf8(bytes + skip, data.getSize() - skip, text);
}

int atomicWriteResultForRenameError(int errnoValue, bool targetLocked)
{
    switch (errnoValue)
    {
    case EBUSY:
    case ETXTBSY:
        return atomicWriteBusy;
    case EACCES:
    case EPERM:
        return targetLocked ? atomicWriteBusy : atomicWriteFailed;
    default:
        return atomicWriteFailed;
    }
}

int atomicWriteResultForWindowsMoveError(std::uint32_t lastError, bool targetLocked)
{
    constexpr std::uint32_t accessDenied = 5, sharingViolation = 32, lockViolation = 33, userMappedFile = 1224;
    switch (lastError)
    {
    case sharingViolation:
    case lockViolation:
    case userMappedFile:
        return atomicWriteBusy;
    case accessDenied:
        return targetLocked ? atomicWriteBusy : atomicWriteFailed;
    default:
        return atomicWriteFailed;
    }
}

namespace atomicfile
{
void setFaultHookForTesting(FaultHook hook)
{
    faultHook.store(hook);
}

juce::File temporarySiblingFor(const juce::File& target)
{
    const auto suffix = juce::Uuid().toDashedString().substring(0, 8);
    return target.getSiblingFile("." + target.getFileName() + ".tmp" + suffix);
}
} // namespace atomicfile

} // namespace darv
