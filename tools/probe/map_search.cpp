/*
 * Walks a table from its first address to its last and sorts the addresses into answering ranges
 * and holes. Run asks for blocks of up to cap_ addresses at cursor_ and lets the answer decide:
 * values move the cursor on, a refusal of the size goes to Refused, exception 2 goes to FindHole,
 * and the rest ends the map through Fail. Every read passes through Ask, which records requests,
 * ranges and values in map_, so the bisection reads add to the map too.
 */
#include "tools/probe/map_search.h"

#include <algorithm>

namespace fieldlink_probe {

namespace {

const char* ExceptionName(int code) {
    switch (code) {
    case 1:
        return " (illegal function)";
    case 2:
        return " (illegal data address)";
    case 3:
        return " (illegal data value)";
    case 4:
        return " (server device failure)";
    case 6:
        return " (server device busy)";
    default:
        return "";
    }
}

class Mapper {
public:
    Mapper(int table, int from, int to, const ReadFn& read, const MapProgress& progress)
        : read_(read), progress_(progress), to_(to), cap_(InfoOf(table).limit) {
        map_.table = table;
        map_.asked = {from, to};
        cursor_ = from;
    }

    // Each turn moves cursor_ forward, lowers cap_ or sets map_.failure, and that is what makes
    // the loop end. A new branch has to do one of the three.
    TableMap Run() {
        while (cursor_ <= to_ && map_.failure.empty()) {
            const int count = std::min(cap_, to_ - cursor_ + 1);
            const Answer answer = Ask(cursor_, count);
            if (answer.kind == Answer::kValues) {
                cursor_ += count;
            } else if (TooLarge(answer)) {
                Refused(answer, count);
            } else if (IsHole(answer)) {
                FindHole(cursor_, cursor_ + count - 1);
            } else {
                Fail(answer, cursor_);
            }
        }
        return map_;
    }

private:
    static bool TooLarge(const Answer& answer) {
        return answer.kind == Answer::kSilence ||
               (answer.kind == Answer::kException && answer.exception == 3);
    }
    static bool IsHole(const Answer& answer) {
        return answer.kind == Answer::kException && answer.exception == 2;
    }

    Answer Ask(int first, int count) {
        ++map_.requests;
        Answer answer = read_(map_.table, first, count);
        if (answer.kind == Answer::kValues) {
            // The whole requested span is merged into the ranges. FindHole reads overlapping
            // blocks from the same start, and AddSpan folds these together.
            AddSpan(map_.ranges, {first, first + count - 1});
            for (size_t i = 0; i < answer.values.size(); ++i) {
                map_.values[first + static_cast<int>(i)] = answer.values[i];
            }
            map_.largest_taken = std::max(map_.largest_taken, count);
        }
        if (progress_) {
            // cursor_ has not moved past this request yet: the callers advance it only after Ask
            // returns.
            progress_(map_, cursor_);
        }
        return answer;
    }

    void Refused(const Answer& answer, int count) {
        if (count == 1) {
            if (answer.kind == Answer::kSilence) {
                // A single address cannot be split further, so silence here ends the map instead
                // of being taken for a size limit.
                Fail(answer, cursor_);
            } else {
                AddSpan(map_.holes, {cursor_, cursor_}); // refuses even one: as good as a hole
                ++cursor_;
            }
            return;
        }
        if (map_.smallest_refused == 0 || count < map_.smallest_refused) {
            map_.smallest_refused = count;
            map_.refused_silently = answer.kind == Answer::kSilence;
        }
        // cursor_ stays where it is, so Run asks again from the same address with half the size:
        // 125, 62, 31 and so on. The cap is not raised again, which spares later blocks the same
        // refusals.
        cap_ = std::max(count / 2, 1);
    }

    void Fail(const Answer& answer, int at) {
        // StationFileJson uses this flag to drop the read function when no range answered.
        map_.refused_function = answer.kind == Answer::kException && answer.exception == 1;
        map_.failure = DescribeAnswer(answer) + " at " + std::to_string(at);
    }

    // [first, last] answered exception 2: where its first hole starts and ends.
    void FindHole(int first, int last) {
        int low = first; // [first, low - 1] answers
        int high = last; // [first, high] refuses
        // Each read starts at first, so it answers only if it ends before the hole. For a hole at
        // 100-149 and a refused block 0-124, the reads end at 62, 93, 109, 101, 97, 99 and 100,
        // and low and high meet at 100.
        while (low < high) {
            const int middle = low + (high - low) / 2;
            const Answer answer = Ask(first, middle - first + 1);
            if (answer.kind == Answer::kValues) {
                low = middle + 1;
            } else if (IsHole(answer)) {
                high = middle;
            } else {
                return Fail(answer, first);
            }
        }
        const int start = low;
        int in_hole = start;   // the farthest single address known to refuse
        int answers = to_ + 1; // the nearest past it known to answer
        // Doubling steps keep long holes cheap. From 100 the reads go to 101, 102, 104, 108, 116
        // and 132, which refuse, and to 164, which answers. If none answers, answers stays at to_
        // + 1, an address that is not read.
        for (long step = 1; start + step <= to_; step *= 2) {
            const int at = start + static_cast<int>(step);
            const Answer answer = Ask(at, 1);
            if (IsHole(answer)) {
                in_hole = at;
            } else if (answer.kind == Answer::kValues) {
                answers = at;
                break;
            } else {
                return Fail(answer, at);
            }
        }
        // Closes in between 132 and 164 with reads at 148, 156, 152, 150 and 149. The hole ends at
        // 149 and the map goes on at 150.
        while (answers - in_hole > 1) {
            const int middle = in_hole + (answers - in_hole) / 2;
            const Answer answer = Ask(middle, 1);
            if (IsHole(answer)) {
                in_hole = middle;
            } else if (answer.kind == Answer::kValues) {
                answers = middle;
            } else {
                return Fail(answer, middle);
            }
        }
        AddSpan(map_.holes, {start, in_hole});
        cursor_ = in_hole + 1;
    }

    TableMap map_;
    // Both callbacks are held by reference, so a Mapper must not outlive the arguments of
    // MapTable.
    const ReadFn& read_;
    const MapProgress& progress_;
    int to_;
    int cap_;
    int cursor_ = 0;
};

} // namespace

std::string DescribeAnswer(const Answer& answer) {
    switch (answer.kind) {
    case Answer::kValues:
        return "values";
    case Answer::kException:
        return "exception " + std::to_string(answer.exception) + ExceptionName(answer.exception);
    case Answer::kSilence:
        return "no reply";
    default:
        return "result " + std::to_string(answer.rc);
    }
}

TableMap MapTable(int table, int from, int to, const ReadFn& read, const MapProgress& progress) {
    return Mapper(table, from, to, read, progress).Run();
}

} // namespace fieldlink_probe
