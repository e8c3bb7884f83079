#pragma once
// Every text the window shows, each written once: the words of every failure,
// the screens' lines, the labels of controls.
//
// Threads: plain functions, safe anywhere.
#include <string>

#include "core/controller/launcher_view.h"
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

// The pause button of the check and of the download.
std::string pauseLabel();
// What the checking screen says paused, and its button then.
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

// The main panel's screens: after an error; the check under way.
std::string errorTitle();
std::string unknownErrorText();
std::string retryLabel();
std::string checkingText();

// The game card: its caption; on a ready game what is installed where and
// its button; else the download's button; the check button.
std::string gameCaption();
std::string installedSummary(const LauncherView& view);
std::string playLabel();
std::string downloadActionLabel(const LauncherView& view);
std::string verifyLabel();

// The download screen: its caption, what a pause keeps.
std::string downloadCaption();
std::string pauseKeepsText();

// The footer: the server's name, the support button.
std::string serverLine(const std::string& serverName);
// The title and version line under the art.
std::string brandTitle();
std::string brandVersion();
std::string supportLabel();

// The settings: their toggle, the folder's label and button, the speed
// limit's label, hint and unit, closing after the launch.
std::string settingsToggleLabel(bool open);
std::string installDirLabel();
std::string applyLabel();
std::string speedLimitLabel();
std::string speedLimitHint();
std::string speedLimitUnit();
std::string closeOnLaunchLabel();

}  // namespace ondrel
