#pragma once
// The words of every failure the user can see, each written once.
#include <string>

#include "core/failure.h"

namespace ondrel {

// The Russian text for `failure`; empty for FailureKind::None.
std::string describeFailure(const Failure& failure);

// The notice of a second launcher started on the same settings.
std::string alreadyRunningNotice();

// Beside the speed limit field when its text is not a limit it can take.
std::string speedLimitRefusal();

// The checking screen's pause button, what it says paused, and its button then.
std::string checkPauseLabel();
std::string checkPausedText();
std::string checkContinueLabel();

}  // namespace ondrel
