#pragma once
// Reading the probe's records and watching this process's children.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ondrel {

// What one started probe saw (see probe.cpp).
struct ProbeRecord {
    pid_t pid = 0;
    std::string cwd;
    std::vector<std::string> args;
    std::map<int, std::string> fds;  // number -> what it refers to
    bool sessionLeader = false;
    bool groupLeader = false;
    bool sigchldIgnored = true;
};

// The records in `dir`, after waiting up to 10 s for at least `count` of them.
std::vector<ProbeRecord> waitForProbeRecords(const std::filesystem::path& dir, size_t count);

struct ChildProcess {
    pid_t pid = 0;
    char state = '?';  // as in /proc/<pid>/stat; 'Z' for a zombie
};

// Direct children of this process, from /proc.
std::vector<ChildProcess> childrenOfThisProcess();
// Waits up to 10 s until every child of this process has ended (gone or a
// zombie) and returns what is left: the zombies, or every child when some
// still run at the deadline.
std::vector<ChildProcess> waitForChildrenToEnd();

// The probe program built beside the tests.
std::filesystem::path probeProgram();

// Descriptors opened without close-on-exec (a file, a pipe, a socket), as a
// launcher with careless libraries would have; closed again on destruction.
class StrayDescriptors {
public:
    StrayDescriptors();
    ~StrayDescriptors();
    StrayDescriptors(const StrayDescriptors&) = delete;
    StrayDescriptors& operator=(const StrayDescriptors&) = delete;

    bool allOpen() const;

private:
    std::vector<int> fds_;
};

}  // namespace ondrel
