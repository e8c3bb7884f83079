#pragma once
// The words of every failure the user can see, each written once.
//
// Threads: plain functions, safe anywhere.
#include <string>

#include "core/failure.h"

namespace ondrel {

// The Russian text for `failure`; empty for FailureKind::None.
std::string describeFailure(const Failure& failure);

// The notice of a second launcher started on the same settings.
std::string alreadyRunningNotice();

// In the settings of a launcher built without a trusted key.
std::string uncheckedReleasesNotice();

// Beside the speed limit field when its text is not a limit it can take.
std::string speedLimitRefusal();

// The interface scale setting's label, and the name of a choice: "Авто" for
// kAutoInterfaceScale (storage/settings.h), else the percentage ("125 %").
std::string interfaceScaleLabel();
std::string interfaceScaleChoice(int percent);

}  // namespace ondrel
