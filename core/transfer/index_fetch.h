#pragma once
// A file's block index fetched into memory beside the others of a check
// (core/update/delta_prepare.h): a small file asked for once, within the time
// a manifest gets; a 429 is waited out like a file's.
//
// Thread-safety: a record of the loop thread (core/transfer/transfer_record.h).
#include <memory>
#include <string>

#include "core/transfer/transfer_record.h"
#include "net/http.h"
#include "net/manifest.h"
#include "net/release_addresses.h"

namespace ondrel {

class IndexFetch final : public TransferRecord {
public:
    // The index of `fetched` at its address in `addresses`; its bytes go to
    // `into` when they came whole with a 200, which stays empty otherwise.
    IndexFetch(const ReleaseAddresses& addresses, const FileEntry& fetched, std::string& into);

    Step plan(TransferContext& ctx) override;
    Step begin(TransferContext& ctx, CURLM* multi) override;
    Step end(TransferContext& ctx, CURLcode code) override;
    bool countedByProgress() const override { return false; }
    bool shownAsCurrentFile() const override { return false; }

private:
    CappedBody body_;
    std::string& into_;
};

}  // namespace ondrel
