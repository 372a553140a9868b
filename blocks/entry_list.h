#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace OrvaDrivers {

// A block's list of per-entry numbers. A collection block lists at most two
// entries, so those live in the block itself: planning a million channels
// then makes no allocation per block. Longer lists (a script block's items)
// move to the heap.
class EntryList {
public:
    using value_type = int32_t;
    using size_type = size_t;
    using iterator = int32_t*;
    using const_iterator = const int32_t*;

    EntryList() = default;
    EntryList(std::initializer_list<int32_t> values) { assign(values.begin(), values.end()); }
    EntryList(const EntryList& other) { assign(other.begin(), other.end()); }
    EntryList(EntryList&& other) noexcept { Take(other); }
    ~EntryList() { Release(); }

    EntryList& operator=(const EntryList& other) {
        if (this != &other) {
            assign(other.begin(), other.end());
        }
        return *this;
    }
    EntryList& operator=(EntryList&& other) noexcept {
        if (this != &other) {
            Release();
            Take(other);
        }
        return *this;
    }
    EntryList& operator=(std::initializer_list<int32_t> values) {
        assign(values.begin(), values.end());
        return *this;
    }

    int32_t* data() { return entries; }
    const int32_t* data() const { return entries; }
    size_t size() const { return count; }
    size_t capacity() const { return room; }
    bool empty() const { return count == 0; }

    iterator begin() { return data(); }
    iterator end() { return data() + count; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + count; }

    int32_t& operator[](size_t i) { return data()[i]; }
    const int32_t& operator[](size_t i) const { return data()[i]; }
    int32_t& front() { return data()[0]; }
    const int32_t& front() const { return data()[0]; }
    int32_t& back() { return data()[count - 1]; }
    const int32_t& back() const { return data()[count - 1]; }

    void clear() { count = 0; }
    void pop_back() { --count; }
    void push_back(int32_t value) {
        if (count == room) {
            reserve(room * 2);
        }
        data()[count++] = value;
    }
    int32_t& emplace_back(int32_t value) {
        push_back(value);
        return back();
    }
    void reserve(size_t wanted) {
        if (wanted <= room) {
            return;
        }
        int32_t* grown = new int32_t[wanted];
        std::copy(begin(), end(), grown);
        Release();
        entries = grown;
        room = static_cast<uint32_t>(wanted);
    }
    void resize(size_t wanted, int32_t value = 0) {
        reserve(wanted);
        std::fill(data() + std::min<size_t>(count, wanted), data() + wanted, value);
        count = static_cast<uint32_t>(wanted);
    }
    void assign(size_t wanted, int32_t value) {
        count = 0;
        resize(wanted, value);
    }
    template <typename Iterator,
              typename = typename std::iterator_traits<Iterator>::iterator_category>
    void assign(Iterator first, Iterator last) {
        count = 0;
        reserve(static_cast<size_t>(std::distance(first, last)));
        for (; first != last; ++first) {
            data()[count++] = static_cast<int32_t>(*first);
        }
    }

    friend bool operator==(const EntryList& a, const EntryList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator!=(const EntryList& a, const EntryList& b) { return !(a == b); }
    friend bool operator==(const EntryList& a, const std::vector<int32_t>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const std::vector<int32_t>& a, const EntryList& b) { return b == a; }
    friend bool operator!=(const EntryList& a, const std::vector<int32_t>& b) { return !(a == b); }
    friend bool operator!=(const std::vector<int32_t>& a, const EntryList& b) { return !(b == a); }

private:
    static constexpr uint32_t kLocal = 2;

    bool OnHeap() const { return room > kLocal; }
    // frees the heap room, if any; the caller sets room and count anew
    void Release() {
        if (OnHeap()) {
            delete[] entries;
        }
    }
    // leaves other empty, as a moved-from list of the standard library is
    void Take(EntryList& other) {
        count = other.count;
        room = other.room;
        if (other.OnHeap()) {
            entries = other.entries;
        } else {
            entries = local;
            std::memcpy(local, other.local, sizeof local);
        }
        other.entries = other.local;
        other.room = kLocal;
        other.count = 0;
    }

    // the entries: the list's own room, or the heap's; one pointer, so that
    // reading an entry costs what it costs in a standard vector
    int32_t* entries = local;
    int32_t local[kLocal] = {};
    uint32_t count = 0;
    uint32_t room = kLocal;
};

} // namespace OrvaDrivers
