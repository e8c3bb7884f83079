#pragma once
// One manifest file into the game folder through a resumable partial file,
// with retries, back-off and a digest check, as a transfer record
// (core/transfer/transfer_record.h) of the transfer set. Its stages:
//   plan     Begin, Prepare (disk work first), Finish (the partial file is
//            complete) or Stopped;
//   prepare  on a disk thread: the partial file's prefix hashed (with a
//            delta, checked block by block against the index first), the
//            older copy's next blocks copied into it: Begin, Finish, Retry,
//            Failed or Stopped;
//   begin    the partial file opened and the request added: Running, or
//            what ending the attempt at once leads to;
//   end      the request's answer classified: Finish, Retry (with the wait
//            it asks for on the record), Stopped or Failed;
//   finish   digest check and the move into place: Done, Retry, Plan,
//            Stopped or Failed.
//
// Thread-safety: a record belongs to the run's loop thread, except while it
// is in the Disk stage: then only its disk job touches it.
#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/transfer/download_sink.h"
#include "core/transfer/rate_budget.h"
#include "core/transfer/transfer_plan.h"
#include "core/transfer/transfer_record.h"
#include "net/manifest.h"
#include "net/release_addresses.h"
#include "storage/sha256.h"

namespace ondrel {

struct FileTransfer final : TransferRecord {
    // The file `entry` into `gameFolder` from its address in `addresses` (by
    // path, or by content for a signed release that says so, with the path
    // address as the one fallback: pathUrl), with its delta
    // from `ctx` when it has one (its folder is made when its partial file is).
    FileTransfer(const ReleaseAddresses& addresses, const std::filesystem::path& gameFolder, const FileEntry& entry,
                 TransferContext& ctx);

    Step plan(TransferContext& ctx) override;
    Step prepare(ProgressSink& progress, StopToken stop) override;
    void settleAfterDisk(ProgressSink& progress) override;
    Step begin(TransferContext& ctx, CURLM* multi) override;
    Step end(TransferContext& ctx, CURLcode code) override;
    Step finish(TransferContext& ctx) override;
    void abandon() override;
    void resumePaused() override;
    uint64_t budgetTaken() const override { return share.taken(); }
    bool countedByProgress() const override { return true; }
    bool shownAsCurrentFile() const override { return true; }
    // Ends the request and closes the partial file: false when a write or the close failed.
    bool closeAttempt(std::vector<CurlEasy>* spares);

    // The file's address by path while `url` is its content address: where
    // it is fetched once after wrong bytes or a 404 there (a poisoned or
    // negatively caching edge); empty once taken or without one.
    std::string pathUrl;
    std::filesystem::path destination;
    std::filesystem::path folder;  // the game folder
    std::string source;            // the older copy a delta reads, beneath `folder`
    std::filesystem::path partial;
    uint64_t furthest = 0;  // the most the partial file ever held in this run
    bool mismatchSeen = false;

    // The partial file: always the new file's first `have` bytes, however
    // they came, and their digest.
    uint64_t counted = 0;  // bytes of this file in the progress sink's done
    Sha256 hash;           // digest of the partial file's first `hashed` bytes
    uint64_t hashed = 0;
    uint64_t have = 0;
    bool exists = false;
    bool append = false;
    bool complete = false;  // nothing left to receive
    // The plan that builds the file from its older copy; null once any doubt
    // sent the file back to a whole download.
    const FileDelta* delta = nullptr;

    // The running attempt: the open partial file; this transfer's account
    // with the speed limit.
    std::unique_ptr<DownloadSink> sink;
    RateShare share;
};

}  // namespace ondrel
