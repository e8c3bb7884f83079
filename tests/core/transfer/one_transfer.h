#pragma once
// One file through the transfer engine alone: a set of one transfer with
// one request in flight, for the engine's tests and the download benchmark.
#include <filesystem>
#include <memory>
#include <utility>

#include "core/transfer/file_transfer.h"
#include "core/transfer/transfer_set.h"

namespace ondrel {

// Brings one file `entry` into `gameFolder`.
inline Outcome transferOne(const ReleaseAddresses& addresses, const std::filesystem::path& gameFolder,
                           const FileEntry& entry, TransferContext& context) {
    bool given = false;
    TransferQueue queue{[&]() -> std::unique_ptr<TransferRecord> {
                            if (std::exchange(given, true)) return nullptr;
                            return std::make_unique<FileTransfer>(addresses, gameFolder, entry, context);
                        },
                        [](TransferRecord&) {}};
    return runTransfers(queue, context, FlightLimits{.start = 1, .streams = 1, .connections = 1});
}

}  // namespace ondrel
