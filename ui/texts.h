#pragma once
// The words of every failure the user can see, each written once.
//
// Threads: plain functions, safe anywhere.
#include <string>

#include "core/failure.h"
#include "core/launcher_view.h"

namespace ondrel {

// The Russian text for `failure`; empty for FailureKind::None.
std::string describeFailure(const Failure& failure);

// The notice of a second launcher started on the same settings.
std::string alreadyRunningNotice();

// In the settings of a launcher built without a trusted key.
std::string uncheckedReleasesNotice();

// Beside the speed limit field when its text is not a limit it can take.
std::string speedLimitRefusal();

// The checking screen's pause button, what it says paused, and its button then.
std::string checkPauseLabel();
std::string checkPausedText();
std::string checkContinueLabel();

// The interface scale setting's label, and the name of a choice: "Авто" for
// kAutoInterfaceScale (storage/settings.h), else the percentage ("125 %").
std::string interfaceScaleLabel();
std::string interfaceScaleChoice(int percent);

// The screens' own lines: while the server is asked; the check's title; a
// game card's status ("Установлена последняя версия" on a ready game) and
// what its download would fetch.
std::string connectingText();
std::string checkingTitle();
std::string gameStatusText(const LauncherView& view);
std::string pendingDownloadText(const LauncherView& view);

// The share of a running download done, 0 to 1 and more when more came than
// announced, and its line of figures: percent, bytes, speed, time left.
double downloadFraction(const LauncherView& view);
std::string downloadStatistics(const LauncherView& view);

// The command line (--headless): its usage, a second launcher on the same
// settings, a download that keeps ending short of the release.
std::string commandLineUsage();
std::string alreadyRunningMessage();
std::string downloadGaveUpText();

}  // namespace ondrel
