// ondrel-publish: publishes a game folder for the distribution server.
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/publish/publisher.h"

namespace ondrel {

namespace {

const char* const kUsage =
    "usage: ondrel-publish [options] GAME_FOLDER OUT_DIR\n"
    "\n"
    "Publishes the game in GAME_FOLDER as a new generation in OUT_DIR/generations/\n"
    "(manifest.json and the served tree files/) and then switches the link\n"
    "OUT_DIR/current to it in one step; nginx serves through that link. A later\n"
    "run into the same OUT_DIR reads only files whose size or modification time\n"
    "changed (the others are hard links to the served generation's copies) and\n"
    "keeps the generation it replaced until the next publication. Every file of\n"
    "1 MiB and more gets a block index, blocks/<sha256> beside files/, built while\n"
    "the file is read (an unchanged file's index is linked too). An OUT_DIR\n"
    "written before generations (manifest.json, files/ and .ondrel_publish_state\n"
    "at its top) is taken as the served publication and left as it is.\n"
    "\n"
    "  --slug SLUG     game identifier, 1-64 ASCII letters, digits, '-' or '_' (required)\n"
    "  --name NAME     display name shown by the launcher (default: the slug)\n"
    "  --launch PATH   program to start, relative to GAME_FOLDER with '/' (required)\n"
    "  --quiet         no progress on the standard error stream\n"
    "  -h, --help      this text\n"
    "\n"
    "Symbolic links are published as the file they name when that file lies inside\n"
    "GAME_FOLDER; a link leading outside it, dangling or naming a folder is refused.\n"
    "Exit status: 0 published, 1 refused or failed (nothing of the earlier\n"
    "publication changed), 2 wrong usage.\n";

double mebibytes(uint64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// Progress while reading: one updating line on a terminal, otherwise a line
// per tenth, so that logs stay short.
class ProgressPrinter {
public:
    ProgressPrinter() : terminal_(::isatty(STDERR_FILENO) == 1) {}

    void operator()(uint64_t done, uint64_t total) {
        const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
        const auto now = std::chrono::steady_clock::now();
        if (terminal_) {
            if (done != total && now - last_ < std::chrono::milliseconds(200)) return;
            last_ = now;
            std::fprintf(stderr, "\rreading %.1f of %.1f MiB (%d%%)%s", mebibytes(done), mebibytes(total), percent,
                         done == total ? "\n" : "");
        } else if (percent / 10 != lastTenth_) {
            lastTenth_ = percent / 10;
            std::fprintf(stderr, "reading %.1f of %.1f MiB (%d%%)\n", mebibytes(done), mebibytes(total), percent);
        }
    }

private:
    bool terminal_;
    int lastTenth_ = -1;
    std::chrono::steady_clock::time_point last_{};
};

int usageError(const char* text) {
    std::fprintf(stderr, "ondrel-publish: %s\n\n%s", text, kUsage);
    return 2;
}

}  // namespace

}  // namespace ondrel

using namespace ondrel;

int main(int argc, char** argv) {
    PublishOptions options;
    bool quiet = false;
    bool haveSlug = false;
    bool haveLaunch = false;
    std::string positional[2];
    int positionals = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* name, std::string& into) {
            const std::string prefix = std::string(name) + "=";
            if (arg == name) {
                if (i + 1 >= argc) return false;
                into = argv[++i];
                return true;
            }
            into = arg.substr(prefix.size());
            return true;
        };
        auto is = [&](const char* name) { return arg == name || arg.rfind(std::string(name) + "=", 0) == 0; };
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (is("--slug")) {
            if (!value("--slug", options.slug)) return usageError("--slug needs a value");
            haveSlug = true;
        } else if (is("--name")) {
            if (!value("--name", options.name)) return usageError("--name needs a value");
        } else if (is("--launch")) {
            if (!value("--launch", options.launch)) return usageError("--launch needs a value");
            haveLaunch = true;
        } else if (arg == "--") {
            for (++i; i < argc; ++i) {
                if (positionals == 2) return usageError("too many arguments");
                positional[positionals++] = argv[i];
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError(("unknown option " + arg).c_str());
        } else {
            if (positionals == 2) return usageError("too many arguments");
            positional[positionals++] = arg;
        }
    }
    if (positionals != 2) return usageError("GAME_FOLDER and OUT_DIR are required");
    if (!haveSlug) return usageError("--slug is required");
    if (!haveLaunch) return usageError("--launch is required");
    options.gameFolder = positional[0];
    options.outDir = positional[1];

    // A file-size limit (ulimit -f) must fail a write, which is reported,
    // rather than kill the process.
    std::signal(SIGXFSZ, SIG_IGN);
    ProgressPrinter printer;
    if (!quiet) options.progress = [&printer](uint64_t done, uint64_t total) { printer(done, total); };

    const PublishResult result = publishGame(options);
    if (!result.ok) {
        for (const std::string& problem : result.problems)
            std::fprintf(stderr, "ondrel-publish: %s\n", problem.c_str());
        std::fprintf(stderr, "ondrel-publish: nothing published\n");
        return 1;
    }
    std::printf(
        "published %zu files (%.1f MiB) to %s: %zu read (%.1f MiB), %zu unchanged, %zu stale removed, "
        "%zu block indexes built\n",
        result.files, mebibytes(result.bytes), options.outDir.c_str(), result.hashedFiles,
        mebibytes(result.hashedBytes), result.files - result.hashedFiles, result.removedFiles, result.indexedFiles);
    if (result.previousLayoutLeft)
        std::printf(
            "%s still holds manifest.json, files/ and .ondrel_publish_state of the layout before "
            "generations, which an nginx configured for that layout keeps serving: render "
            "deploy/nginx.conf anew (deploy/render-nginx-conf.sh), reload nginx, then remove those three\n",
            options.outDir.c_str());
    return 0;
}
