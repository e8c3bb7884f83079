#pragma once
// Every failure the window shows is also written once to the error stream,
// in the words the window uses: what a player copies into a report, and what
// a script that starts the launcher reads.
//
// Thread-safety: the frame loop's thread only.
#include <cstdio>

#include "core/failure.h"

namespace ondrel {

class FailureLog {
public:
    explicit FailureLog(std::FILE* out) : out_(out) {}
    // Writes `failure` when it is one and differs from the last written.
    void note(const Failure& failure);

private:
    std::FILE* out_;
    Failure last_;
};

}  // namespace ondrel
