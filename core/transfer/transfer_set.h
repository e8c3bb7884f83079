#pragma once
// Several transfers side by side on one curl multi handle, driven by the
// run's worker thread: as many requests in flight as the path needs
// (core/transfer/flight_window.h), each transfer a record moved through its stages
// (core/transfer/transfer_record.h). Over HTTP/2 they share one connection, up to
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
#include <functional>
#include <memory>

#include "core/outcome.h"
#include "core/transfer/flight_window.h"
#include "core/transfer/transfer_record.h"

namespace ondrel {

// Where the set takes its transfers from and tells of finished ones. The
// set knows a transfer only as a record: each kind of fetch makes its own
// (core/transfer/file_transfer.h, core/transfer/index_fetch.h).
struct TransferQueue {
    std::function<std::unique_ptr<TransferRecord>()> next;  // null when none is left
    std::function<void(TransferRecord&)> finished;
};

// Every transfer of `queue`, as many at once as `limits` and the path allow.
Outcome runTransfers(TransferQueue& queue, TransferContext& context, const FlightLimits& limits);

}  // namespace ondrel
