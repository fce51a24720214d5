#pragma once

// The hosted bundle's "[Scene] " lines go to the process's standard error (a
// plug-in installs no logger of its own); this sends standard error into a
// file while it lives, so that a test can read which renderer drew.

#include <juce_core/juce_core.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace kesta::test
{

class StderrCapture
{
  public:
    StderrCapture() : file(juce::File::createTempFile(".log"))
    {
        std::fflush(stderr);
        saved = ::dup(2);
        const int fd = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture()
    {
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        file.deleteFile();
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // How often the text occurs in what was written so far.
    int count(const juce::String& needle) const
    {
        const auto content = text();
        int n = 0;
        for (int i = content.indexOf(needle); i >= 0; i = content.indexOf(i + 1, needle))
            ++n;
        return n;
    }

    // Everything written so far.
    juce::String text() const
    {
        std::fflush(stderr);
        return file.loadFileAsString();
    }

  private:
    juce::File file;
    int saved = -1;
};

} // namespace kesta::test
