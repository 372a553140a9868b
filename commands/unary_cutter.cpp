/*
 * Cuts a character range at a separator into items, with a parallel list holding one level for
 * each item. Without a next layer, the pieces are stored directly. With one, a piece containing
 * punctuation goes down to that layer and a plain piece is stored here. A bracket group is handed
 * down whole, so separators inside it do not cut at this level. The end of the text and the group
 * searches are kept in the object during a split, so one cutter must not run two splits at once.
 */
#include <algorithm>
#include <cctype>

#include "commands/command_cutter.h"
#include "commands/name_tables.h"

namespace OrvaDrivers {

void UnaryCutter::Split(const char* begin, const char* end, std::vector<std::string>& items,
                        std::vector<int32_t>& levels) {
    // at most one item a separator, and one more: room for all of them at once
    const auto pieces = static_cast<size_t>(std::count(begin, end, separator)) + 1;
    items.reserve(items.size() + pieces);
    levels.reserve(levels.size() + pieces);
    if (next_layer != nullptr) {
        SplitWithNextLayer(begin, end, items, levels);
    } else {
        SplitWithoutNextLayer(begin, end, items, levels);
    }
}

void UnaryCutter::SplitWithoutNextLayer(const char* begin, const char* end,
                                        std::vector<std::string>& items,
                                        std::vector<int32_t>& levels) {
    const bool has_separator = std::find(begin, end, separator) != end;
    // A range without any separator is marked by a negated level. With ',' and level 3, "a,b"
    // gives 3 and 3, "a" gives -3, and "a," gives 3.
    const int32_t item_level = has_separator ? level : -level;
    const char* p = begin;
    while (p < end) {
        const char* last = std::find(p, end, separator);
        // Empty pieces are dropped, so "a,,b" yields two items.
        if (last != p) {
            items.emplace_back(p, last);
            levels.push_back(item_level);
        }
        if (last == end) {
            break;
        }
        p = last + 1;
    }
}

void UnaryCutter::SplitWithNextLayer(const char* begin, const char* end,
                                     std::vector<std::string>& items,
                                     std::vector<int32_t>& levels) {
    text_end = end;
    // The cached pointers refer to the text of an earlier split and would be meaningless for this
    // one.
    for (GroupEndCache& cache : group_ends) {
        cache = GroupEndCache{};
    }
    const char* p = begin;
    while (p < end) {
        const char* last = std::find(p, end, separator);
        if (last == p) {
            ++p;
            continue;
        }
        const char* q = std::find_if(
            p, last, [](char c) { return std::ispunct(static_cast<unsigned char>(c)) != 0; });
        if (q == last) {
            items.emplace_back(p, last);
            levels.push_back(level);
            p = last + 1;
            continue;
        }
        const size_t before = items.size();
        bool flag = true;
        const char* r = GetNextPos(q, last, *q, flag);
        // With the flag still set, the first punctuation character opens no group and the whole
        // piece goes down. Otherwise only the group from q to r does, and r may lie well past
        // last. If '[' and ']' are a pair and ',' separates, "[a,b],c" has last at the first comma
        // but r at the second, so the next piece is "c".
        if (flag) {
            next_layer->Split(p, last, items, levels);
        } else {
            next_layer->Split(q, r, items, levels);
            r = std::max(r, last);
        }
        // The layer below may add nothing, for instance when the piece consists of its separators
        // alone; the piece is then kept whole at this level.
        if (items.size() == before) {
            items.emplace_back(p, last);
            levels.push_back(level);
        }
        p = r < end ? r + 1 : end;
    }
    text_end = nullptr;
}

const char* UnaryCutter::GetNextPos(const char* position, const char* last, char c, bool& flag) {
    flag = true;
    const auto* pair = std::find_if(std::begin(binaryDelims), std::end(binaryDelims),
                                    [c](const BracketPair& b) { return b.open == c; });
    if (pair == std::end(binaryDelims)) {
        return last;
    }
    flag = false;
    // During a split the search may run to the end of the text, because a group can contain
    // separators and so extend beyond last. Outside one, it stays within the piece.
    const bool in_split = text_end != nullptr && text_end >= last;
    const char* search_end = in_split ? text_end : last;
    // a closing character directly followed by the separator ends the group
    auto find_end = [this, pair, search_end](const char* from) -> const char* {
        // The bound is p + 1 because the character after p is read as well.
        for (const char* p = from; p + 1 < search_end; ++p) {
            if (*p == pair->close && p[1] == separator) {
                return p;
            }
        }
        return nullptr;
    };
    const char* group_end = nullptr;
    if (in_split) {
        GroupEndCache& cache = group_ends[pair - std::begin(binaryDelims)];
        // A found end holds for every later start up to it, and a search that found nothing holds
        // for all later starts. A long run of unclosed openers therefore costs one scan to the end
        // of the text instead of one for each opener.
        const bool known = cache.searched_from != nullptr && position >= cache.searched_from &&
                           (cache.group_end == nullptr || position <= cache.group_end);
        if (!known) {
            cache.searched_from = position;
            cache.group_end = find_end(position);
        }
        group_end = cache.group_end;
    } else {
        group_end = find_end(position);
    }
    // The result points just past the closing character, at the separator itself, which the caller
    // then steps over.
    return group_end != nullptr ? group_end + 1 : last;
}

} // namespace OrvaDrivers
