// Tests of the transcript model: a whole run passes, and each fault of order or count is caught and named.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "case_name.h"
#include "transcript.h"

namespace {

using transcript::destructorLine;
using transcript::kLock;
using transcript::kState;
using transcript::label;
using transcript::Process;
using Lines = std::vector<std::string>;

// A whole normal run as one order of it prints: both FORKED lines, the 19 turns, the child's
// destructor lines, then the parent's TERMINATE and destructor lines.
Lines wholeRun()
{
    Lines run = {transcript::kForkedParent, transcript::kForkedChild};
    for (int ping = 1; ping <= transcript::kPings; ++ping) {
        run.insert(run.end(),
                   {transcript::kChildHead, transcript::kGyro, transcript::kAcc, transcript::pingLine(ping)});
        if (ping < transcript::kPings) {
            run.insert(run.end(),
                       {transcript::kParentHead, transcript::kGyro, transcript::kAcc, transcript::kPong});
        }
    }
    run.insert(run.end(),
               {destructorLine(kState, label(Process::Child)), destructorLine(kLock, label(Process::Child)),
                transcript::kTerminate, destructorLine(kState, label(Process::Parent)),
                destructorLine(kLock, label(Process::Parent))});
    return run;
}

std::string joined(const Lines& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// Moves the line `line` to stand just before the line `before`.
void moveBefore(Lines& lines, const std::string& line, const std::string& before)
{
    lines.erase(std::find(lines.begin(), lines.end(), line));
    lines.insert(std::find(lines.begin(), lines.end(), before), line);
}

struct Variant {
    const char* name;
    std::function<std::string(Lines)> text;  // the transcript made from a whole run
    std::string fault;                       // what the model must say; "" for a good run
};

// The destructor line of process `p` for `name`.
std::string closes(Process p, const char* name)
{
    return destructorLine(name, label(p));
}

class Model : public testing::TestWithParam<Variant> {};

TEST_P(Model, TellsAWholeRunFromEachFault)
{
    const Variant& c = GetParam();
    EXPECT_EQ(transcript::fault(c.text(wholeRun())), c.fault) << c.name;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Transcripts, Model,
    testing::Values(
        Variant{"whole_run", [](const Lines& l) { return joined(l); }, ""},
        // Lines outside the lock may stand anywhere among the other process's lines: the
        // parent's FORKED line inside the child's first turn, the child's destructor lines
        // among the parent's.
        Variant{"outside_lines_among_the_other_process_lines",
                [](Lines l) {
                    moveBefore(l, transcript::kForkedParent, transcript::pingLine(1));
                    moveBefore(l, closes(Process::Child, kState), closes(Process::Parent, kLock));
                    moveBefore(l, closes(Process::Child, kLock), closes(Process::Parent, kLock));
                    return joined(l);
                },
                ""},
        Variant{"no_newline_at_the_end", [](const Lines& l) { std::string text = joined(l); text.pop_back(); return text; },
                "output does not end with a newline"},
        Variant{"forked_line_twice", [](Lines l) { l.insert(l.begin(), transcript::kForkedChild); return joined(l); },
                "\"FORKED  CHILD\" printed 2 times"},
        Variant{"terminate_missing",
                [](Lines l) { l.erase(std::find(l.begin(), l.end(), transcript::kTerminate)); return joined(l); },
                "\"Parent says: TIME TO TERMINATE!\" printed 0 times"},
        Variant{"a_turn_line_missing",
                [](Lines l) { l.erase(std::find(l.begin(), l.end(), transcript::kPong)); return joined(l); },
                "75 turn lines, expected 76 (19 blocks of 4)"},
        Variant{"readings_swapped_in_the_first_turn", [](Lines l) { std::swap(l[3], l[4]); return joined(l); },
                std::string("turn 1 line 2 is \"") + transcript::kAcc + "\", expected \"" + transcript::kGyro + "\""},
        Variant{"terminate_before_the_last_ping",
                [](Lines l) { moveBefore(l, transcript::kTerminate, transcript::pingLine(10)); return joined(l); },
                "TERMINATE printed before the last ping"},
        Variant{"parent_closes_the_state_before_terminate",
                [](Lines l) { moveBefore(l, closes(Process::Parent, kState), transcript::kTerminate); return joined(l); },
                "parent's destructor lines out of order"},
        Variant{"parent_closes_the_lock_first",
                [](Lines l) { moveBefore(l, closes(Process::Parent, kLock), closes(Process::Parent, kState)); return joined(l); },
                "parent's destructor lines out of order"},
        // Each process's own lines keep its order: FORKED first among them, destructors last.
        Variant{"parent_forked_line_after_its_first_turn",
                [](Lines l) { moveBefore(l, transcript::kForkedParent, transcript::pingLine(2)); return joined(l); },
                "the parent's FORKED line after its first turn"},
        Variant{"child_forked_line_after_its_whole_game",
                [](Lines l) { moveBefore(l, transcript::kForkedChild, closes(Process::Child, kState)); return joined(l); },
                "the child's FORKED line after its first turn"},
        Variant{"child_closes_before_its_last_ping",
                [](Lines l) {
                    moveBefore(l, closes(Process::Child, kState), transcript::pingLine(10));
                    moveBefore(l, closes(Process::Child, kLock), transcript::pingLine(10));
                    return joined(l);
                },
                "the child's destructor line before its last turn"},
        Variant{"child_closes_the_lock_first",
                [](Lines l) { moveBefore(l, closes(Process::Child, kLock), closes(Process::Child, kState)); return joined(l); },
                "child's destructor lines out of order"}),
    case_name::CaseName());
// clang-format on

}  // namespace
