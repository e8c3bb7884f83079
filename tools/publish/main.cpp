// ondrel-publish: publishes a game folder for the distribution server, makes
// its signing key and renews its signature.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/key_list.h"
#include "platform/clock.h"
#include "tools/publish/key_list_publication.h"
#include "tools/publish/publisher.h"
#include "tools/publish/signing_key.h"

namespace ondrel {

namespace {

// Goes to standard output for --help and, after the error line, to standard error for wrong usage.
// Both ways print it as plain data, so a percent sign in it needs no doubling. Its numbers are
// typed by hand: the 3650 has to follow kMaxExpiryDays, and the defaults of 14 and 180 days have
// to follow the expiresDays members, which the code below leaves alone when --expires is absent.
const char* const kUsage =
    "usage: ondrel-publish [options] GAME_FOLDER OUT_DIR\n"
    "       ondrel-publish keygen DIR\n"
    "       ondrel-publish resign OUT_DIR --key FILE [--expires DAYS] [--new-key]\n"
    "       ondrel-publish keys OUT_DIR --root-key FILE [--root-key FILE ...] --release-key FILE.pub\n"
    "                      [--release-key FILE.pub ...] [--new-root FILE.pub ... --threshold N] [--expires DAYS]\n"
    "\n"
    "Publishes the game in GAME_FOLDER as a new generation in OUT_DIR/generations/\n"
    "(manifest.json and the served tree files/) and then switches the link\n"
    "OUT_DIR/current to it in one step; nginx serves through that link. A later\n"
    "run into the same OUT_DIR reads only files whose size, times or inode changed,\n"
    "or whose served copy did (the others are hard links to the served\n"
    "generation's copies; never edit those in place: see --rehash) and\n"
    "keeps the generation it replaced until the next publication. Every file of\n"
    "1 MiB and more gets a block index, blocks/<sha256>.blk3 beside files/, built\n"
    "while the file is read (an unchanged file's index is linked too). Every file,\n"
    "index and manifest is also in OUT_DIR/objects/ under its own SHA-256 (hard\n"
    "links).\n"
    "With --key, the release is signed: OUT_DIR/current/release, the statement a\n"
    "launcher with the public key checks. An OUT_DIR written before generations\n"
    "(manifest.json, files/ and .ondrel_publish_state at its top) is taken as the\n"
    "served publication and left as it is.\n"
    "\n"
    "  --slug SLUG     game identifier, 1-64 ASCII letters, digits, '-' or '_' (required)\n"
    "  --name NAME     display name shown by the launcher (default: the slug)\n"
    "  --launch PATH   program to start, relative to GAME_FOLDER with '/' (required)\n"
    "  --key FILE      sign the release with this secret key (from keygen)\n"
    "  --expires DAYS  the signature's lifetime, 1-3650 days (default: 14); renew\n"
    "                  it with resign before it ends\n"
    "  --new-key       sign with another key than the served release's, or with a\n"
    "                  key the folder's key list does not delegate (refused without\n"
    "                  it: launchers trusting only the old keys would refuse every\n"
    "                  check; ship the new key to them first). A key the key list\n"
    "                  in force delegates needs no --new-key\n"
    "  --rehash        read every file anew, none taken as unchanged, and replace\n"
    "                  every object of this generation (after anything wrote\n"
    "                  into the output folder by hand)\n"
    "  --quiet         no progress on the standard error stream\n"
    "  -h, --help      this text\n"
    "\n"
    "keygen DIR writes a new key pair: DIR/ondrel-signing.key (secret, mode 0600;\n"
    "keep it off the web server's tree) and DIR/ondrel-signing.pub (the public key,\n"
    "one line, for the launcher's build). It never overwrites a key.\n"
    "resign OUT_DIR signs the served release anew with a new expiry; nothing else\n"
    "changes (run it daily from a timer).\n"
    "keys OUT_DIR publishes the next signed key list, OUT_DIR/keys/N and a copy as\n"
    "OUT_DIR/keys/current: the release keys (--release-key, public key files) that\n"
    "may sign statements, valid for --expires days (default: 180), signed by every\n"
    "--root-key (the roots' secret keys, kept offline). --new-root and --threshold\n"
    "hand the roots over: sign with enough old roots and at least N new ones.\n"
    "Launchers trust the keys they were built with as roots; see docs/serving.md.\n"
    "\n"
    "Symbolic links are published as the file they name when that file lies inside\n"
    "GAME_FOLDER; a link leading outside it, dangling or naming a folder is refused.\n"
    "Exit status: 0 done, 1 refused or failed (nothing of the earlier publication\n"
    "changed), 2 wrong usage.\n";

double mebibytes(uint64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// Progress while reading: one updating line on a terminal, otherwise a line
// per tenth, so that logs stay short.
class ProgressPrinter {
public:
    ProgressPrinter() : terminal_(::isatty(STDERR_FILENO) == 1) {}

    void operator()(uint64_t done, uint64_t total) {
        // A total of 0 counts as finished, which also avoids a division by zero. Otherwise the
        // integer division rounds down: 3 of 8 bytes give 300 / 8 = 37, so 100 appears only once
        // done has reached total.
        const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
        const auto now = std::chrono::steady_clock::now();
        if (terminal_) {
            // Redraws at most once in 200 ms, but the call with done == total passes whatever the
            // time, because it prints the newline that ends the updating line.
            if (done != total && now - last_ < std::chrono::milliseconds(200)) return;
            last_ = now;
            std::fprintf(stderr, "\rreading %.1f of %.1f MiB (%d%%)%s", mebibytes(done), mebibytes(total), percent,
                         done == total ? "\n" : "");
        } else if (percent / 10 != lastTenth_) {
            // Remembers the tenth just reported: calls at 8%, 12%, 17% and 34% have the tenths 0,
            // 1, 1 and 3, so three lines are printed and the skipped 20% gets none.
            lastTenth_ = percent / 10;
            std::fprintf(stderr, "reading %.1f of %.1f MiB (%d%%)\n", mebibytes(done), mebibytes(total), percent);
        }
    }

private:
    bool terminal_;
    // No percentage gives -1, so the first call prints its line even at 0%.
    int lastTenth_ = -1;
    std::chrono::steady_clock::time_point last_{};
};

// The commands return this value straight to main, so the 2 becomes the exit status.
int usageError(const std::string& text) {
    std::fprintf(stderr, "ondrel-publish: %s\n\n%s", text.c_str(), kUsage);
    return 2;
}

// Callers with a single error string wrap it in a list of one. The ending says what was left
// undone, and the 1 returned becomes the exit status.
int refused(const std::vector<std::string>& problems, const char* ending) {
    for (const std::string& problem : problems) std::fprintf(stderr, "ondrel-publish: %s\n", problem.c_str());
    std::fprintf(stderr, "ondrel-publish: %s\n", ending);
    return 1;
}

// The command line: options (with "--name value" or "--name=value") and
// positional arguments.
struct CommandLine {
    std::vector<std::string> positional;
    std::string slug, name, launch, key, expires, threshold;
    std::vector<std::string> rootKeys, releaseKeys, newRoots;
    // These tell an option given with an empty value from one not given: "--expires=" sets
    // haveExpires and is then refused by numberOption, while without the option the default
    // lifetime stays. The name and the threshold have no flag, so empty means not given there.
    bool haveSlug = false, haveLaunch = false, haveKey = false, haveExpires = false, quiet = false, help = false,
         newKey = false, rehash = false;
    // Empty when the whole line was read. Reading stops at the first error, so the other members
    // may then be incomplete.
    std::string error;
};

// Checks only the form of the line, from argv[first] on. Which options a command requires and
// which numbers it accepts is left to that command's function.
CommandLine readCommandLine(int argc, char** argv, int first) {
    CommandLine line;
    struct Valued {
        const char* name;
        std::string* into;
        bool* given;
    };
    // Each row points into the local `line`, so one loop fills every option that takes a single
    // value. A null `given` marks an option without a flag.
    const Valued valued[] = {
        {"--slug", &line.slug, &line.haveSlug},          {"--name", &line.name, nullptr},
        {"--launch", &line.launch, &line.haveLaunch},    {"--key", &line.key, &line.haveKey},
        {"--expires", &line.expires, &line.haveExpires}, {"--threshold", &line.threshold, nullptr}};
    // Options given once per key.
    const std::pair<const char*, std::vector<std::string>*> repeated[] = {
        {"--root-key", &line.rootKeys}, {"--release-key", &line.releaseKeys}, {"--new-root", &line.newRoots}};
    for (int i = first; i < argc && line.error.empty(); ++i) {
        const std::string arg = argv[i];
        bool taken = false;
        for (const Valued& v : valued) {
            const std::string prefix = std::string(v.name) + "=";
            if (arg == v.name && i + 1 >= argc) line.error = std::string(v.name) + " needs a value";
            // The next argument is the value whatever it looks like: "--name --quiet" sets the
            // name to "--quiet". Advancing i keeps the outer loop from reading the value as an
            // argument of its own, and arg is a copy, so the tests below still see the option. A
            // repeated option overwrites its earlier value.
            if (arg == v.name && i + 1 < argc) *v.into = argv[++i];
            // Cuts off the prefix only, so "--name=a=b" gives "a=b".
            if (arg.rfind(prefix, 0) == 0) *v.into = arg.substr(prefix.size());
            taken = arg == v.name || arg.rfind(prefix, 0) == 0;
            if (taken && v.given) *v.given = true;
            if (taken) break;
        }
        for (const auto& [name, into] : repeated) {
            // Passes over an argument the first table already took. Each use of these options
            // appends, so the files keep their order on the command line.
            if (taken || arg != name) continue;
            taken = true;
            if (i + 1 >= argc)
                line.error = std::string(name) + " needs a value";
            else
                into->push_back(argv[++i]);
        }
        if (taken) continue;
        if (arg == "-h" || arg == "--help") {
            line.help = true;
        } else if (arg == "--quiet") {
            line.quiet = true;
        } else if (arg == "--new-key") {
            line.newKey = true;
        } else if (arg == "--rehash") {
            line.rehash = true;
        } else if (arg == "--") {
            // Takes the rest as positional even with a leading dash, such as a folder named
            // "-old". It moves i to argc, which also ends the outer loop.
            for (++i; i < argc; ++i) line.positional.push_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is not an option here; the size test lets it through as a positional
            // argument.
            line.error = "unknown option " + arg;
        } else {
            line.positional.push_back(arg);
        }
    }
    return line;
}

// A whole number from `least` to `most`; nothing otherwise.
std::optional<long> numberOption(const std::string& text, long least, long most) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // strtol stops at the first character it cannot use, so "14d" leaves end at the 'd' and is
    // refused. Empty text leaves end at the terminator with the value 0, hence its own test. A
    // number too large for a long comes back as LONG_MAX, which the range check refuses for any
    // smaller `most`.
    if (text.empty() || *end != '\0' || value < least || value > most) return std::nullopt;
    return value;
}

// The signing options of the command line; false with `error` set.
bool readSigning(const CommandLine& line, SecretKey& key, ReleaseSigning& signing, std::string& error) {
    if (line.haveExpires) {
        const std::optional<long> days = numberOption(line.expires, 1, kMaxExpiryDays);
        if (!days) {
            error = "--expires takes a number of days from 1 to " + std::to_string(kMaxExpiryDays);
            return false;
        }
        signing.expiresDays = static_cast<int>(*days);
    }
    signing.newKey = line.newKey;
    // Having no key is no error: signing.key stays as it was and the publication goes out
    // unsigned. A command that cannot do without a key, such as resign, has to test haveKey
    // itself.
    if (!line.haveKey) return true;
    if (!readSecretKeyFile(line.key, key, error)) return false;
    // Only the address is stored, so the caller's `key` has to outlive every use of `signing`. The
    // callers keep both in the same function for that reason.
    signing.key = &key;
    return true;
}

// Needs signing.now set beforehand. A lifetime of 14 days adds 14 * 86400 = 1209600 seconds; the
// widening to 64 bits comes before the multiplication.
std::string signedUntil(const ReleaseSigning& signing) {
    return utcText(signing.now + int64_t{signing.expiresDays} * 86400, "%Y-%m-%d %H:%M UTC");
}

int keygen(const CommandLine& line) {
    if (line.positional.size() != 1) return usageError("keygen takes one folder");
    std::string error;
    if (!writeKeyPair(line.positional[0], error)) return refused({error}, "no key written");
    std::printf("wrote %s/%s (secret, mode 0600) and %s/%s (public key)\n", line.positional[0].c_str(),
                kSecretKeyFileName, line.positional[0].c_str(), kPublicKeyFileName);
    return 0;
}

int resign(const CommandLine& line) {
    if (line.positional.size() != 1) return usageError("resign takes one output folder");
    if (!line.haveKey) return usageError("resign needs --key");
    SecretKey key;
    ReleaseSigning signing;
    std::string error;
    if (!readSigning(line, key, signing, error)) return refused({error}, "nothing signed");
    // The clock is read once, so the signing call and the date printed afterwards start from the
    // same moment.
    signing.now = wallClockSeconds();
    const ResignResult result = resignRelease(line.positional[0], signing);
    if (!result.ok) return refused(result.problems, "nothing signed");
    std::printf("release %llu of %s signed anew, valid until %s\n", static_cast<unsigned long long>(result.release),
                line.positional[0].c_str(), signedUntil(signing).c_str());
    return 0;
}

int keys(const CommandLine& line) {
    if (line.positional.size() != 1) return usageError("keys takes one output folder");
    // Members not named here keep their defaults, among them expiresDays and threshold, which are
    // overwritten below only when their options were given.
    KeyListPublication publication{.outDir = line.positional[0], .now = wallClockSeconds()};
    for (const std::string& file : line.rootKeys) publication.rootKeys.emplace_back(file);
    for (const std::string& file : line.releaseKeys) publication.releaseKeys.emplace_back(file);
    for (const std::string& file : line.newRoots) publication.newRoots.emplace_back(file);
    if (line.haveExpires) {
        const std::optional<long> days = numberOption(line.expires, 1, kMaxExpiryDays);
        if (!days) return usageError("--expires takes a number of days from 1 to " + std::to_string(kMaxExpiryDays));
        publication.expiresDays = static_cast<int>(*days);
    }
    // An empty string means no --threshold, so "--threshold=" counts as not given, whereas
    // "--threshold=0" is refused as below the range.
    if (!line.threshold.empty()) {
        const std::optional<long> threshold = numberOption(line.threshold, 1, static_cast<long>(kMaxRoots));
        if (!threshold) return usageError("--threshold takes a number from 1 to " + std::to_string(kMaxRoots));
        publication.threshold = static_cast<size_t>(*threshold);
    }
    const KeyListPublished result = publishKeyList(publication);
    if (!result.ok) return refused(result.problems, "no key list published");
    std::printf("key list %llu of %s published, valid until %s\n", static_cast<unsigned long long>(result.version),
                line.positional[0].c_str(),
                utcText(publication.now + int64_t{publication.expiresDays} * 86400, "%Y-%m-%d %H:%M UTC").c_str());
    return 0;
}

// Checks the required arguments before it reads the key or touches a folder, so wrong usage ends
// with status 2 and no work done. The slug and launch path are only tested for being given, not
// for their content.
int publish(const CommandLine& line) {
    if (line.positional.size() != 2) return usageError("GAME_FOLDER and OUT_DIR are required");
    if (!line.haveSlug) return usageError("--slug is required");
    if (!line.haveLaunch) return usageError("--launch is required");
    PublishOptions options{.gameFolder = line.positional[0],
                           .outDir = line.positional[1],
                           .slug = line.slug,
                           .name = line.name,
                           .launch = line.launch,
                           .rehash = line.rehash};
    SecretKey key;
    std::string error;
    // Fills options.signing in place and leaves it pointing at the local `key`, which therefore
    // has to live until publishGame and the final message are done.
    if (!readSigning(line, key, options.signing, error)) return refused({error}, "nothing published");
    options.signing.now = wallClockSeconds();
    ProgressPrinter printer;
    // Captured by reference, so every call shares one printer and its memory of the last output.
    // The printer is declared in this function so that it outlives publishGame. With --quiet no
    // callback is set.
    if (!line.quiet) options.progress = [&printer](uint64_t done, uint64_t total) { printer(done, total); };

    const PublishResult result = publishGame(options);
    if (!result.ok) return refused(result.problems, "nothing published");
    // The unchanged count is derived: 120 files of which 5 were read leave 115. The text built for
    // the signing state is a temporary that lasts until the end of this call, which is long enough
    // for its c_str().
    std::printf(
        "published %zu files (%.1f MiB) to %s: %zu read (%.1f MiB), %zu unchanged, %zu stale removed, "
        "%zu block indexes built; release %llu, %s\n",
        result.files, mebibytes(result.bytes), options.outDir.c_str(), result.hashedFiles,
        mebibytes(result.hashedBytes), result.files - result.hashedFiles, result.removedFiles, result.indexedFiles,
        static_cast<unsigned long long>(result.release),
        options.signing.key ? ("signed until " + signedUntil(options.signing)).c_str() : "not signed");
    if (result.previousLayoutLeft)
        std::printf(
            "%s still holds manifest.json, files/ and .ondrel_publish_state of the layout before "
            "generations, which an nginx configured for that layout keeps serving: render "
            "deploy/nginx.conf anew (deploy/render-nginx-conf.sh), reload nginx, then remove those three\n",
            options.outDir.c_str());
    return 0;
}

}  // namespace

}  // namespace ondrel

using namespace ondrel;

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    // Only the first argument can name a command. A game folder called "keygen" is therefore
    // reached as "./keygen", and with no arguments at all the command is empty and publish reports
    // the wrong usage.
    const bool sub = command == "keygen" || command == "resign" || command == "keys";
    // Starts after the command word when there is one, so that it does not count as a positional
    // argument.
    const CommandLine line = readCommandLine(argc, argv, sub ? 2 : 1);
    // Comes before the error test, so "--help --bogus" prints the help. In "--bogus --help"
    // reading stops at the first word and the error is reported.
    if (line.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!line.error.empty()) return usageError(line.error);
    // A file-size limit (ulimit -f) must fail a write, which is reported,
    // rather than kill the process.
    std::signal(SIGXFSZ, SIG_IGN);
    if (command == "keygen") return keygen(line);
    if (command == "resign") return resign(line);
    if (command == "keys") return keys(line);
    return publish(line);
}
