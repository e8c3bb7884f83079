#pragma once
// How a task of the core, or a step of one, ended: the one ending type of
// core/. A transfer's stages (core/transfer/file_transfer.h's Step) are not endings:
// they say where a record goes next.
#include <cstdint>
#include <utility>

#include "core/failure.h"

namespace ondrel {

enum class Ending : int32_t {
    Done,     // the work is complete
    Stopped,  // a stop request ended it: nothing half done is to be used
    Failed,   // it could not be done; `failure` says why where the user is told
};

// Thread-safety: a plain value.
struct Outcome {
    Ending ending = Ending::Done;
    Failure failure{};  // set when Failed and the user is to be told

    static Outcome stopped() { return {.ending = Ending::Stopped}; }
    static Outcome failed(Failure failure) { return {.ending = Ending::Failed, .failure = std::move(failure)}; }
};

}  // namespace ondrel
