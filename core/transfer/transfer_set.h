#pragma once
// Several transfers side by side on one curl multi handle, driven by the
// run's worker thread: as many requests in flight as the path needs
// (core/transfer/flight_window.h), each transfer a record moved through its stages
// (core/transfer/file_transfer.h). Over HTTP/2 they share one connection, up to
// 64 streams; over HTTP/1.1 they use up to 16 connections, each reused from
// request to request. Disk work (hashing a resumed partial file, copying
// blocks of an older copy) runs on disk threads meanwhile.
//
// Rules of the whole set: a 429 on any request holds back every new request
// for its wait while running ones go on; a file that finally fails stops the
// others (their partial files kept) and ends the set with its failure; a
// stop request ends it within about 100 ms. The progress sink's current file
// is the file started last among those still going.
//
// Thread-safety: runTransfers runs on one thread; `queue`'s functions are
// called on it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/outcome.h"
#include "core/transfer/file_transfer.h"
#include "core/transfer/flight_window.h"
#include "net/manifest.h"
#include "net/release_addresses.h"

namespace ondrel {

// Where the set takes its transfers from and tells of finished ones.
struct TransferQueue {
    std::function<const FileEntry*()> next;  // null when none is left
    std::function<void(TransferRecord&)> finished;
};

// Every entry of `queue`, as transfers of `kind`, from their addresses in
// `addresses` into `gameFolder`, as many at once as `limits` and the path allow.
Outcome runTransfers(TransferKind kind, const ReleaseAddresses& addresses, const std::filesystem::path& gameFolder,
                     TransferQueue& queue, TransferContext& context, const FlightLimits& limits);

}  // namespace ondrel
