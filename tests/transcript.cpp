// The transcript model: which lines a whole normal run prints, and in what order.
#include "transcript.h"

#include <cstddef>
#include <sstream>

namespace transcript {

// Returns string literals, so the pointer stays valid for the whole run and the caller frees
// nothing.
const char* label(Process p)
{
    return p == Process::Parent ? "PARENT" : "CHILD";
}

// The two spaces after "by:" are part of the text; fault() compares whole lines, so they must
// match exactly.
std::string destructorLine(const char* name, const char* who)
{
    return std::string("Destructor for ") + name + " Called by:  " + who;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    // getline keeps empty lines but adds none for a final newline: "a\n\nb\n" gives "a", "" and
    // "b".
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

// Returns the first fault found. The order of the checks matters, because later ones rely on the
// counts established by earlier ones.
std::string fault(const std::string& out)
{
    // Checked on the raw text, since splitting it into lines hides whether the last one was ended.
    if (out.empty() || out.back() != '\n') {
        return "output does not end with a newline";
    }
    const std::vector<std::string> all = lines(out);
    // Lines written outside the lock may stand anywhere relative to the other process's
    // lines; everything else must form whole turn blocks.
    const std::vector<std::string> outside = {
        "FORKED  PARENT",
        "FORKED  CHILD",
        kTerminate,
        destructorLine(kState, "PARENT"),
        destructorLine(kLock, "PARENT"),
        destructorLine(kState, "CHILD"),
        destructorLine(kLock, "CHILD"),
    };
    // Both vectors run parallel to `outside`. A position means something only once its line is
    // known to occur exactly once.
    std::vector<size_t> seenAt(outside.size(), 0);
    std::vector<int> seen(outside.size(), 0);
    std::vector<std::string> turns;
    // Stays 0 if the last ping is absent, but then the block check below returns before this is
    // used.
    size_t tenthPingAt = 0;
    for (size_t n = 0; n < all.size(); ++n) {
        bool isOutside = false;
        for (size_t k = 0; k < outside.size(); ++k) {
            if (all[n] == outside[k]) {
                ++seen[k];
                seenAt[k] = n;
                isOutside = true;
            }
        }
        if (!isOutside) {
            if (all[n] == "ping: " + std::to_string(kPings)) {
                tenthPingAt = n;
            }
            // Unknown lines land here too, so one stray line makes 77 turn lines and fails the
            // size check.
            turns.push_back(all[n]);
        }
    }
    for (size_t k = 0; k < outside.size(); ++k) {
        if (seen[k] != 1) {
            return "\"" + outside[k] + "\" printed " + std::to_string(seen[k]) + " times";
        }
    }
    // Also keeps the indexing below within range: 19 blocks of 4 need exactly 76 lines.
    if (turns.size() != kTurns * kTurnLines) {
        return std::to_string(turns.size()) + " turn lines, expected " + std::to_string(kTurns * kTurnLines) +
               " (" + std::to_string(kTurns) + " blocks of " + std::to_string(kTurnLines) + ")";
    }
    for (size_t b = 0; b < kTurns; ++b) {
        // Even blocks are the child's: block 0 ends in "ping: 1", block 1 in "pong", block 18 in
        // "ping: 10".
        const bool child = b % 2 == 0;
        const std::string head = child ? "Child says:" : "Parent says:";
        const std::string tail = child ? "ping: " + std::to_string(b / 2 + 1) : "pong";
        const std::vector<std::string> expected = {head, kGyro, kAcc, tail};
        for (size_t l = 0; l < kTurnLines; ++l) {
            if (turns[b * kTurnLines + l] != expected[l]) {
                return "turn " + std::to_string(b + 1) + " line " + std::to_string(l + 1) + " is \"" +
                       turns[b * kTurnLines + l] + "\", expected \"" + expected[l] + "\"";
            }
        }
    }
    // The fixed indexes follow the order of `outside`: 2 is TERMINATE, 3 and 4 the parent's state
    // and lock, 5 and 6 the child's. Reordering that list means changing these too.
    const size_t terminateAt = seenAt[2];
    if (terminateAt < tenthPingAt) {
        return "TERMINATE printed before the last ping";
    }
    if (seenAt[3] < terminateAt || seenAt[4] < seenAt[3]) {
        return "parent's destructor lines out of order";
    }
    if (seenAt[6] < seenAt[5]) {
        return "child's destructor lines out of order";
    }
    return "";
}

// Takes `out` by value and edits that copy, leaving the caller's text as it was.
std::string withoutOtherLines(std::string out, Process own)
{
    const char* other = label(own == Process::Parent ? Process::Child : Process::Parent);
    std::vector<std::string> whole = {"FORKED  PARENT",
                                      "FORKED  CHILD",
                                      "Child says:",
                                      "Parent says:",
                                      kGyro,
                                      kAcc,
                                      "pong",
                                      kTerminate,
                                      destructorLine(kState, other),
                                      destructorLine(kLock, other)};
    for (int ping = 1; ping <= kPings; ++ping) {
        whole.push_back("ping: " + std::to_string(ping));
    }
    for (const std::string& line : whole) {
        // A match need not start a line: "Err", "pong\n", "or\n" written in turn becomes "Error\n"
        // again. The newline in the pattern keeps "ping: 1" from matching within "ping: 10". After
        // an erase the search resumes at the same place, which catches a copy directly behind.
        for (size_t at = out.find(line + "\n"); at != std::string::npos; at = out.find(line + "\n", at)) {
            out.erase(at, line.size() + 1);
        }
    }
    return out;
}

}  // namespace transcript
