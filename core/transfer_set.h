#pragma once
// Several file transfers side by side on one curl multi handle, driven by
// the run's worker thread: up to a number of records in flight, each moved
// through its stages (core/file_transfer.h) as its request ends. Over HTTP/2
// they share one connection; over HTTP/1.1 at most kMaxHostConnections.
//
// Rules of the whole set: a 429 on any file holds back every new request
// for its wait while running ones go on; a file that finally fails stops the
// others (their partial files kept) and ends the set with its failure; a
// stop request ends it within about 100 ms. The progress sink's current file
// is the file started last among those still running.
//
// Thread-safety: runTransfers runs on one thread; `queue`'s functions are
// called on it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/file_transfer.h"
#include "core/outcome.h"
#include "net/manifest.h"

namespace ondrel {

constexpr long kMaxHostConnections = 8;

// Where the set takes its files from and tells of finished ones.
struct TransferQueue {
    std::function<const FileEntry*()> next;  // null when none is left
    std::function<void(const FileEntry&)> finished;
};

// Every file of `queue` from its address in `addresses` into `gameFolder`,
// at most `inFlight` at once.
Outcome runTransfers(const ReleaseAddresses& addresses, const std::filesystem::path& gameFolder, TransferQueue& queue,
                     TransferContext& context, int inFlight);

// Brings one file `entry` into `gameFolder`.
Outcome transferFile(const ReleaseAddresses& addresses, const std::filesystem::path& gameFolder, const FileEntry& entry,
                     TransferContext& context);

}  // namespace ondrel
