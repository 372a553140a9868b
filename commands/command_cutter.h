#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace OrvaDrivers {

// Cuts a piece of text into items, each tagged with a level. Appends to both
// lists and never clears them.
class ICommandCutter {
public:
    virtual ~ICommandCutter() = default;
    virtual void Split(const char* begin, const char* end, std::vector<std::string>& items,
                       std::vector<int32_t>& levels) = 0;
};

// Cuts at one separator character; pieces with punctuation may go to a next
// layer (which keeps a bracketed group containing separators together).
class UnaryCutter : public ICommandCutter {
public:
    UnaryCutter(char cut_at, int32_t cut_level, ICommandCutter* next = nullptr)
        : separator(cut_at), level(cut_level), next_layer(next) {}
    ~UnaryCutter() override = default;

    void Split(const char* begin, const char* end, std::vector<std::string>& items,
               std::vector<int32_t>& levels) override;
    virtual void SplitWithNextLayer(const char* begin, const char* end,
                                    std::vector<std::string>& items, std::vector<int32_t>& levels);
    virtual void SplitWithoutNextLayer(const char* begin, const char* end,
                                       std::vector<std::string>& items,
                                       std::vector<int32_t>& levels);
    // End of the piece that starts with the character c at position: the
    // separator after a closing bracket when c opens one (flag false), else last.
    virtual const char* GetNextPos(const char* position, const char* last, char c, bool& flag);

private:
    char separator;
    int32_t level;
    ICommandCutter* next_layer;
    // The bracket search may run past the piece, but never past the text.
    const char* text_end = nullptr;
    // Per bracket pair, during one split: no group end lies in [searched_from,
    // group_end), and group_end is one (null: none up to the text's end). Later
    // searches start further on, so each character is looked at once.
    struct GroupEndCache {
        const char* searched_from = nullptr;
        const char* group_end = nullptr;
    };
    GroupEndCache group_ends[4];
};

// Takes the text between each pair of open and close characters.
class BinaryCutter : public ICommandCutter {
public:
    BinaryCutter(char opening, char closing, int32_t cut_level)
        : open_char(opening), close_char(closing), level(cut_level) {}
    ~BinaryCutter() override = default;

    void Split(const char* begin, const char* end, std::vector<std::string>& items,
               std::vector<int32_t>& levels) override;

private:
    char open_char;
    char close_char;
    int32_t level;
};

// Cuts a whole text held in a string.
inline void SplitText(ICommandCutter& cutter, const std::string& text,
                      std::vector<std::string>& items, std::vector<int32_t>& levels) {
    cutter.Split(text.data(), text.data() + text.size(), items, levels);
}

} // namespace OrvaDrivers
