#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::FILE* OpenRegularFile(const std::string& path, std::string& error) {
    // O_NONBLOCK: opening a FIFO with no writer would wait for one.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        error = "not a regular file";
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        error = std::strerror(errno);
        close(fd);
    }
    return file;
}

bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string& text, std::string& error) {
    std::FILE* file = OpenRegularFile(path, error);
    if (file == nullptr) return false;
    text.clear();
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        if (text.size() + n > maxBytes) {
            std::fclose(file);
            error = "larger than " + std::to_string(maxBytes / 1024) + " KB";
            return false;
        }
        text.append(buffer, n);
    }
    bool ok = !std::ferror(file);
    std::fclose(file);
    if (!ok) error = "read error";
    return ok;
}
