/*
 * Reads back the records that started probes leave in a folder, and finds this process's children
 * through /proc, so that tests can check how a program was launched and whether it is gone. Both
 * waits take a fresh snapshot at each look and return one even when time runs out, so the caller
 * has to check what it got. StrayDescriptors holds open descriptors that a launched program should
 * not receive.
 */
#include "tests/platform/probe_support.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace ondrel {

namespace {

ProbeRecord parseRecord(pid_t pid, const std::string& text) {
    ProbeRecord record;
    record.pid = pid;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "cwd") record.cwd = value;
        if (key == "arg") record.args.push_back(value);
        if (key == "session_leader") record.sessionLeader = value == "1";
        if (key == "group_leader") record.groupLeader = value == "1";
        if (key == "sigchld_ignored") record.sigchldIgnored = value == "1";
        if (key == "fd") {
            const size_t space = value.find(' ');
            // "1 /dev/null" gives fds[1] = "/dev/null"; splitting at the first space leaves later
            // spaces in the target.
            record.fds[std::atoi(value.substr(0, space).c_str())] = value.substr(space + 1);
        }
    }
    return record;
}

std::vector<ProbeRecord> readRecords(const std::filesystem::path& dir) {
    std::vector<ProbeRecord> records;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        // Skips the probe's .tmp files, which may be half written until the rename.
        if (entry.path().extension() != ".txt") continue;
        const pid_t pid = static_cast<pid_t>(std::atoi(entry.path().stem().c_str()));
        records.push_back(parseRecord(pid, readFile(entry.path())));
    }
    return records;
}

}  // namespace

std::vector<ProbeRecord> waitForProbeRecords(const std::filesystem::path& dir, size_t count) {
    std::vector<ProbeRecord> records;
    waitFor([&] {
        records = readRecords(dir);
        return records.size() >= count;
    });
    return records;
}

std::vector<ChildProcess> childrenOfThisProcess() {
    std::vector<ChildProcess> children;
    const pid_t self = getpid();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        // "pid (comm) state ppid ...": the command may hold spaces and parentheses.
        const std::string stat = readFile(entry.path() / "stat");
        // The last ')' ends the command: in "12 (a) b) S 7" the rest is " S 7", so state S and
        // parent 7.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = '?';
        long parent = 0;
        if (!(rest >> state >> parent) || parent != self) continue;
        children.push_back({static_cast<pid_t>(std::atol(name.c_str())), state});
    }
    return children;
}

std::vector<ChildProcess> waitForChildrenToEnd() {
    std::vector<ChildProcess> children;
    const bool ended = waitFor([&] {
        children = childrenOfThisProcess();
        // A zombie does not hold up the wait, since it stays until its parent reaps it; it is
        // returned as a leftover, and an empty result means no child is left.
        return std::none_of(children.begin(), children.end(), [](const ChildProcess& c) { return c.state != 'Z'; });
    });
    return ended ? children : childrenOfThisProcess();
}

std::filesystem::path probeProgram() {
    return ONDREL_PROBE;
}

StrayDescriptors::StrayDescriptors() {
    fds_.push_back(open("/dev/null", O_RDONLY));
    int pipeFds[2];
    // If pipe fails, its two entries are missing and allOpen fails on the count; a failed open or
    // socket adds -1 instead.
    if (pipe(pipeFds) == 0) {
        fds_.push_back(pipeFds[0]);
        fds_.push_back(pipeFds[1]);
    }
    fds_.push_back(socket(AF_UNIX, SOCK_STREAM, 0));
}

bool StrayDescriptors::allOpen() const {
    if (fds_.size() != 4) return false;
    for (int fd : fds_) {
        if (fd < 0) return false;
    }
    return true;
}

StrayDescriptors::~StrayDescriptors() {
    for (int fd : fds_) {
        if (fd >= 0) close(fd);
    }
}

}  // namespace ondrel
