// Scratch files for the file tests: one folder per test program run, each
// file removed when its holder goes.
#ifndef TEST_IO_PATHS_H
#define TEST_IO_PATHS_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

class ScratchFile {
public:
    explicit ScratchFile(const std::string& stem) {
        const char* dir = std::getenv("QM_TEST_TMP");
        // An unset or empty QM_TEST_TMP means /tmp. The process id keeps programs running side by
        // side apart, but two holders with the same stem in one process share a file.
        path_ = std::string(dir && *dir ? dir : "/tmp") + "/qmtest_" + std::to_string(::getpid()) + "_" + stem;
        // Process ids come round again, so a leftover could sit here, and tests expect the file to
        // be absent at first.
        std::remove(path_.c_str());
    }
    ~ScratchFile() { std::remove(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const char* c_str() const { return path_.c_str(); }
    const std::string& path() const { return path_; }

    void write(const std::string& bytes) const {
        FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f) return;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    std::string read() const {
        // A file that cannot be opened reads as empty; exists tells the two apart.
        std::string out;
        FILE* f = std::fopen(path_.c_str(), "rb");
        if (!f) return out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
        return out;
    }
    bool exists() const { return ::access(path_.c_str(), F_OK) == 0; }

private:
    std::string path_;
};

#endif
