// The transcript model: which lines a whole normal run prints, and in what order.
#include "transcript.h"

#include <cstddef>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace transcript {

namespace {

// The lines written outside the lock, each exactly once: they may stand anywhere relative to
// the other process's lines, so they are found by their text and checked by their order.
struct OutsideLines {
    std::string forkedParent = kForkedParent;
    std::string forkedChild = kForkedChild;
    std::string terminate = kTerminate;
    std::string parentClosesState = destructorLine(kState, label(Process::Parent));
    std::string parentClosesLock = destructorLine(kLock, label(Process::Parent));
    std::string childClosesState = destructorLine(kState, label(Process::Child));
    std::string childClosesLock = destructorLine(kLock, label(Process::Child));

    // The pointers lead into this object, so the result is usable only while it lives; fault keeps
    // its OutsideLines to the end of the check.
    std::vector<const std::string*> all() const
    {
        return {&forkedParent,     &forkedChild,      &terminate,      &parentClosesState,
                &parentClosesLock, &childClosesState, &childClosesLock};
    }
};

// Where each outside line stood, by its text, once every line has been seen.
class Positions {
public:
    explicit Positions(const std::vector<std::string>& all)
    {
        // Every line is indexed, turn lines too, and a text that repeats gets its positions in
        // rising order.
        for (std::size_t n = 0; n < all.size(); ++n) {
            seen[all[n]].push_back(n);
        }
    }

    std::size_t count(const std::string& line) const
    {
        // Looks the text up without adding it, so a line that was never printed counts 0 and a
        // doubled one 2, and one test in fault catches both.
        const auto it = seen.find(line);
        return it == seen.end() ? 0 : it->second.size();
    }
    // The line's position; only asked for a line seen exactly once.
    std::size_t of(const std::string& line) const { return seen.at(line).front(); }

private:
    std::map<std::string, std::vector<std::size_t>> seen;
};

// Each process writes its own lines one after the other, so they stand in its order whatever
// the other process wrote in between: its FORKED line before its first turn, its destructor
// lines after its last one (the parent's after TERMINATE, checked with the other outside lines).
std::string ownOrderFault(const std::vector<std::string>& all, const OutsideLines& outside)
{
    // Relies on fault having found each outside line exactly once: Positions::of throws for a line
    // that is absent.
    const Positions at(all);
    for (const Process p : {Process::Parent, Process::Child}) {
        // The child's last tail, "ping: 10", stands once in a valid run, while the parent's "pong"
        // ends all nine of its turns, so the scan below keeps overwriting lastTurn until the final
        // one.
        const std::string lastTail = p == Process::Child ? pingLine(kPings) : std::string(kPong);
        // The line count stands for "no head seen yet", as no line can have that position; only
        // the first head replaces it.
        std::size_t firstHead = all.size();
        std::size_t lastTurn = 0;
        for (std::size_t n = 0; n < all.size(); ++n) {
            if (all[n] == turnHead(p) && firstHead == all.size()) {
                firstHead = n;
            }
            if (all[n] == lastTail) {
                lastTurn = n;
            }
        }
        const std::string who = p == Process::Child ? "child" : "parent";
        if (at.of(forkedLine(p)) > firstHead) {
            return "the " + who + "'s FORKED line after its first turn";
        }
        // Comparing the /state line is enough, because fault has already checked that each
        // process's /lock line does not come before it.
        const std::string& firstClose =
            p == Process::Child ? outside.childClosesState : outside.parentClosesState;
        if (at.of(firstClose) < lastTurn) {
            return "the " + who + "'s destructor line before its last turn";
        }
    }
    return "";
}

}  // namespace

const char* label(Process p)
{
    return p == Process::Parent ? "PARENT" : "CHILD";
}

const char* forkedLine(Process p)
{
    return p == Process::Parent ? kForkedParent : kForkedChild;
}

const char* turnHead(Process p)
{
    return p == Process::Parent ? kParentHead : kChildHead;
}

std::string pingLine(int n)
{
    return "ping: " + std::to_string(n);
}

std::string withNewline(const char* text)
{
    return std::string(text) + "\n";
}

std::string destructorHead(const char* name)
{
    return std::string("Destructor for ") + name + " Called by: ";
}

std::string destructorLine(const char* name, const char* who)
{
    // The head already ends in a space and a second one is added here, giving "Destructor for
    // /state Called by:  PARENT" with two.
    return destructorHead(name) + " " + who;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    // getline yields no empty extra line after a final newline, but does return a last line that
    // lacks one, so the result cannot show whether the text ended properly; fault tests that on
    // the raw text.
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

std::vector<std::string> ownLines(Process p)
{
    const bool parent = p == Process::Parent;
    std::vector<std::string> own = {forkedLine(p)};
    // The child plays turns 1 to 10 and the parent 1 to 9, since the child has both the first turn
    // and the last.
    for (int turn = 1; turn <= (parent ? kPings - 1 : kPings); ++turn) {
        own.insert(own.end(), {turnHead(p), kGyro, kAcc, parent ? std::string(kPong) : pingLine(turn)});
    }
    if (parent) {
        own.emplace_back(kTerminate);
    }
    own.push_back(destructorLine(kState, label(p)));
    own.push_back(destructorLine(kLock, label(p)));
    for (std::string& line : own) {
        line += "\n";
    }
    return own;
}

std::size_t bytesBeforeTail(std::size_t turn)
{
    // For turn 2 the FORKED lines give 15 + 14 = 29 bytes, the child's first block 12 + 32 + 36 +
    // 8 = 88, and the parent's block without its "pong" 13 + 32 + 36 = 81: 198 in all.
    std::size_t bytes = withNewline(kForkedParent).size() + withNewline(kForkedChild).size();
    for (std::size_t b = 1; b <= turn; ++b) {
        // Turns count from 1 here, so the odd ones are the child's; b / 2 + 1 turns 1, 3 and 19
        // into pings 1, 2 and 10.
        const bool child = b % 2 == 1;
        const std::string tail = child ? pingLine(static_cast<int>(b / 2 + 1)) : std::string(kPong);
        bytes += withNewline(child ? kChildHead : kParentHead).size() + withNewline(kGyro).size() +
                 withNewline(kAcc).size() + (b < turn ? tail.size() + 1 : 0);
    }
    return bytes;
}

std::string fault(const std::string& out)
{
    // The empty test must come first, as back() on an empty string is undefined.
    if (out.empty() || out.back() != '\n') {
        return "output does not end with a newline";
    }
    const std::vector<std::string> all = lines(out);
    const OutsideLines outside;
    const Positions at(all);
    // This must pass before any call of at.of below, which needs the line to be there and takes
    // its first position.
    for (const std::string* line : outside.all()) {
        if (at.count(*line) != 1) {
            return "\"" + *line + "\" printed " + std::to_string(at.count(*line)) + " times";
        }
    }
    // Everything else must form whole turn blocks.
    std::vector<std::string> turns;
    std::optional<std::size_t> lastPingAt;
    const std::vector<const std::string*> outsideLines = outside.all();
    for (std::size_t n = 0; n < all.size(); ++n) {
        bool isOutside = false;
        for (const std::string* line : outsideLines) {
            // Whole lines are compared, so the TERMINATE line is not taken for the turn head
            // "Parent says:" that it starts with.
            isOutside = isOutside || all[n] == *line;
        }
        if (!isOutside) {
            if (all[n] == pingLine(kPings)) {
                // The position is the one in the full output, not in turns, so that it can be
                // compared with those of the outside lines.
                lastPingAt = n;
            }
            turns.push_back(all[n]);
        }
    }
    // 19 blocks of 4 make 76 lines; the exact count also keeps the indexing below within turns.
    if (turns.size() != kTurns * kTurnLines) {
        return std::to_string(turns.size()) + " turn lines, expected " + std::to_string(kTurns * kTurnLines) +
               " (" + std::to_string(kTurns) + " blocks of " + std::to_string(kTurnLines) + ")";
    }
    for (std::size_t b = 0; b < kTurns; ++b) {
        // Blocks count from 0 here, unlike in bytesBeforeTail, so the even ones are the child's:
        // block 0 ends in "ping: 1" and block 18 in "ping: 10".
        const bool child = b % 2 == 0;
        const Process who = child ? Process::Child : Process::Parent;
        const std::string tail = child ? pingLine(static_cast<int>(b / 2 + 1)) : kPong;
        const std::vector<std::string> expected = {turnHead(who), kGyro, kAcc, tail};
        for (std::size_t l = 0; l < kTurnLines; ++l) {
            if (turns[b * kTurnLines + l] != expected[l]) {
                return "turn " + std::to_string(b + 1) + " line " + std::to_string(l + 1) + " is \"" +
                       turns[b * kTurnLines + l] + "\", expected \"" + expected[l] + "\"";
            }
        }
    }
    // The blocks are whole, so the last ping is there.
    if (lastPingAt.has_value() && at.of(outside.terminate) < *lastPingAt) {
        return "TERMINATE printed before the last ping";
    }
    if (at.of(outside.parentClosesState) < at.of(outside.terminate) ||
        at.of(outside.parentClosesLock) < at.of(outside.parentClosesState)) {
        return "parent's destructor lines out of order";
    }
    if (at.of(outside.childClosesLock) < at.of(outside.childClosesState)) {
        return "child's destructor lines out of order";
    }
    // Comes last because it builds on the checks above: single outside lines, whole blocks and
    // ordered destructor lines.
    return ownOrderFault(all, outside);
}

std::string withoutOtherLines(std::string out, Process own)
{
    const char* other = label(own == Process::Parent ? Process::Child : Process::Parent);
    // The turn and FORKED lines of both processes are listed, `own`'s included; of the destructor
    // lines only the other's are, so `own`'s stay in the result.
    std::vector<std::string> whole = {kForkedParent,
                                      kForkedChild,
                                      kChildHead,
                                      kParentHead,
                                      kGyro,
                                      kAcc,
                                      kPong,
                                      kTerminate,
                                      destructorLine(kState, other),
                                      destructorLine(kLock, other)};
    for (int ping = 1; ping <= kPings; ++ping) {
        whole.push_back(pingLine(ping));
    }
    for (const std::string& line : whole) {
        // The newline is part of the match, so "ping: 1" does not eat the start of "ping: 10". The
        // search goes on from the same position, because the erase has moved the following text
        // there.
        for (std::size_t at = out.find(line + "\n"); at != std::string::npos;
             at = out.find(line + "\n", at)) {
            out.erase(at, line.size() + 1);
        }
    }
    return out;
}

}  // namespace transcript
