/*
 * Splits the head of an HTTP request into the fields of a ServedRequest and looks headers up in
 * it. parseRequestHead cuts the request line at its spaces, decodes the path out of the target,
 * then walks the header lines and passes a Range header to readRange as it meets one. Parsing and
 * later lookups both compare header names through sameName, so they agree on ignoring ASCII case.
 */
#include "tests/support/served_request.h"

#include <charconv>

namespace ondrel {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The whole text must be one decimal number: from_chars takes no sign or leading space for an
// unsigned value, the end check refuses "12x", and a value beyond 64 bits comes back as an error.
std::optional<uint64_t> number(std::string_view text) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// "bytes=A-" or "bytes=A-B"; anything else (a suffix range, several ranges)
// leaves the request without a range.
void readRange(std::string_view value, ServedRequest& out) {
    value = trim(value);
    if (value.substr(0, 6) != "bytes=") return;
    const size_t dash = value.find('-', 6);
    if (dash == std::string_view::npos) return;
    const std::optional<uint64_t> start = number(value.substr(6, dash - 6));
    // For "bytes=100-" this is empty, so end stays unset and the range is open. For "bytes=-5" the
    // start is empty, and for "bytes=0-1,4-5" this is "1,4-5"; both are refused below before out
    // is touched.
    const std::string_view last = value.substr(dash + 1);
    const std::optional<uint64_t> end = number(last);
    if (!start || (!last.empty() && !end)) return;
    out.rangeStart = start;
    out.rangeEnd = end;
}

}  // namespace

std::string ServedRequest::header(std::string_view name) const {
    for (const auto& [n, value] : headers) {
        if (sameName(n, name)) return value;
    }
    return {};
}

bool ServedRequest::hasHeader(std::string_view name) const {
    for (const auto& [n, value] : headers) {
        if (sameName(n, name)) return true;
    }
    return false;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both hex digits must exist: "%20" gives 2 * 16 + 0 = 32, a space, while "%4" at the end
        // or "%zz" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Headers are appended to out, not replaced, so pass a fresh request. On false, out is unchanged.
bool parseRequestHead(const std::string& head, ServedRequest& out) {
    size_t lineEnd = head.find("\r\n");
    const std::string_view first = std::string_view(head).substr(0, lineEnd);
    const size_t s1 = first.find(' ');
    // A missing first space carries npos into s2, so one check covers both spaces.
    const size_t s2 = s1 == std::string_view::npos ? s1 : first.find(' ', s1 + 1);
    if (s2 == std::string_view::npos) return false;
    out.method = first.substr(0, s1);
    out.target = first.substr(s1 + 1, s2 - s1 - 1);
    out.version = first.substr(s2 + 1);
    // The query is cut off before decoding, so an encoded "%3F" stays part of the path.
    out.path = percentDecode(std::string_view(out.target).substr(0, out.target.find('?')));
    while (lineEnd != std::string::npos) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        // On the last line lineEnd is npos; the length is then still at least what remains, and
        // substr clamps it to the end.
        const std::string_view line = std::string_view(head).substr(start, lineEnd - start);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        out.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
        if (sameName(out.headers.back().first, "Range")) readRange(out.headers.back().second, out);
    }
    return true;
}

}  // namespace ondrel
