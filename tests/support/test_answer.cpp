/*
 * Builds scripted answers as plain values. The named constructors start from withContent, which
 * sets the source and status and leaves the behaviour at its defaults. The modifiers go through
 * changed, which edits a copy, so in Answer::text("x").delayed(wait).cut(10) each step keeps what
 * the earlier ones set, and a stored answer can serve as the base for several variants.
 */
#include "tests/support/test_answer.h"

namespace ondrel {

namespace {

Answer withContent(BodySource source, int status) {
    Answer a;
    a.content.source = source;
    a.content.status = status;
    return a;
}

// A copy of `from` with `change` applied.
template <typename Change>
Answer changed(const Answer& from, Change change) {
    Answer a = from;
    change(a);
    return a;
}

}  // namespace

Answer Answer::text(std::string body, int status) {
    Answer a = withContent(BodySource::Text, status);
    a.content.bytes = std::move(body);
    return a;
}

Answer Answer::withStatus(int status) {
    return text("fault\n", status);
}

Answer Answer::generated(uint64_t size, uint64_t seed) {
    Answer a = withContent(BodySource::Generated, 200);
    a.content.size = size;
    a.content.seed = seed;
    return a;
}

Answer Answer::folder(std::filesystem::path dir) {
    Answer a = withContent(BodySource::Folder, 200);
    a.content.folder = std::move(dir);
    return a;
}

Answer Answer::raw(std::string bytes) {
    // The status is 0 because the bytes have to bring their own status line.
    Answer a = withContent(BodySource::Raw, 0);
    a.content.bytes = std::move(bytes);
    return a;
}

Answer Answer::silent() {
    return withContent(BodySource::Silent, 0);
}

Answer Answer::header(std::string name, std::string value) const {
    // Appends without looking for the name, so calling it twice with one name keeps both headers.
    return changed(*this, [&](Answer& a) { a.content.headers.emplace_back(std::move(name), std::move(value)); });
}

Answer Answer::ignoringRanges() const {
    return changed(*this, [&](Answer& a) { a.behaviour.honourRanges = false; });
}

Answer Answer::delayed(std::chrono::milliseconds wait) const {
    return changed(*this, [&](Answer& a) { a.behaviour.headDelay = wait; });
}

Answer Answer::whenOpen(int requests) const {
    return changed(*this, [&](Answer& a) { a.behaviour.awaitOpen = requests; });
}

Answer Answer::cut(uint64_t afterBytes) const {
    // The field is signed because -1 means no cut, which leaves 0 as a real setting: end before
    // any body byte. The count must therefore fit in int64_t.
    return changed(*this, [&](Answer& a) { a.behaviour.cutAfter = static_cast<int64_t>(afterBytes); });
}

Answer Answer::corrupt(uint64_t offset) const {
    return changed(*this, [&](Answer& a) { a.behaviour.corruptAt = static_cast<int64_t>(offset); });
}

Answer Answer::stall(std::chrono::milliseconds wait, uint64_t afterBytes) const {
    // Sets both fields together; a second stall replaces the first, so an answer has at most one.
    return changed(*this, [&](Answer& a) {
        a.behaviour.stallAfter = static_cast<int64_t>(afterBytes);
        a.behaviour.stallFor = wait;
    });
}

Answer Answer::trailingBytes(uint64_t count) const {
    return changed(*this, [&](Answer& a) { a.behaviour.trailing = count; });
}

Answer Answer::limited(uint64_t bytesPerSecond) const {
    return changed(*this, [&](Answer& a) { a.behaviour.bytesPerSecond = bytesPerSecond; });
}

}  // namespace ondrel
