#pragma once

// The JSON value of every document whose key order shows: objects keep their
// members in the order they were read or inserted.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace pytext {

// The members of a JSON object in their order, with an index of their keys
// once there are enough of them to be worth one, so that reading an object of
// N members costs N hash look-ups rather than N walks over the members read
// so far. A key given again keeps its first place (a parser stores the later
// value there).
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class IndexedMap {
    static_assert(std::is_same_v<Key, std::string>, "keys are looked up as text");
    using Items = std::vector<std::pair<const Key, T>, Allocator>;

public:
    using key_type = Key;
    using mapped_type = T;
    using value_type = typename Items::value_type;
    using size_type = typename Items::size_type;
    using difference_type = typename Items::difference_type;
    using allocator_type = Allocator;
    using reference = value_type&;
    using const_reference = const value_type&;
    using iterator = typename Items::iterator;
    using const_iterator = typename Items::const_iterator;
    using key_compare = std::equal_to<>;

    IndexedMap() = default;
    explicit IndexedMap(const Allocator& alloc) : m_items(alloc) {}
    template <class It>
    IndexedMap(It first, It last, const Allocator& alloc = Allocator()) : m_items(alloc) {
        insert(first, last);
    }
    IndexedMap(std::initializer_list<value_type> init, const Allocator& alloc = Allocator()) : m_items(alloc) {
        insert(init.begin(), init.end());
    }

    iterator begin() noexcept { return m_items.begin(); }
    iterator end() noexcept { return m_items.end(); }
    const_iterator begin() const noexcept { return m_items.begin(); }
    const_iterator end() const noexcept { return m_items.end(); }
    const_iterator cbegin() const noexcept { return m_items.cbegin(); }
    const_iterator cend() const noexcept { return m_items.cend(); }

    bool empty() const noexcept { return m_items.empty(); }
    size_type size() const noexcept { return m_items.size(); }
    size_type max_size() const noexcept { return m_items.max_size(); }

    void clear() noexcept {
        m_items.clear();
        m_slots.clear();
    }

    // Adds the member unless the key is there already; either way the member of that key.
    template <class K, class V>
    std::pair<iterator, bool> emplace(K&& key, V&& value) {
        const std::string_view text(key);
        if (m_slots.empty()) {
            const size_type at = walk(text);
            if (at != m_items.size()) return {m_items.begin() + static_cast<difference_type>(at), false};
            m_items.emplace_back(std::forward<K>(key), std::forward<V>(value));
            if (m_items.size() >= k_indexed_from) reindex();
            return {std::prev(m_items.end()), true};
        }
        const std::size_t hash = hash_of(text);
        const size_type s = probe(text, hash);
        if (m_slots[s].at != 0) return {m_items.begin() + static_cast<difference_type>(m_slots[s].at - 1), false};
        m_items.emplace_back(std::forward<K>(key), std::forward<V>(value));
        m_slots[s] = {m_items.size(), hash};
        if (2 * m_items.size() > m_slots.size()) grow();
        return {std::prev(m_items.end()), true};
    }

    std::pair<iterator, bool> insert(const value_type& value) { return emplace(value.first, value.second); }
    std::pair<iterator, bool> insert(value_type&& value) { return emplace(value.first, std::move(value.second)); }
    template <class It, class = std::enable_if_t<std::is_convertible_v<
                            typename std::iterator_traits<It>::iterator_category, std::input_iterator_tag>>>
    void insert(It first, It last) {
        for (; first != last; ++first) insert(value_type(*first));
    }

    T& operator[](std::string_view key) { return emplace(key, T{}).first->second; }
    const T& operator[](std::string_view key) const { return at(key); }

    T& at(std::string_view key) {
        const size_type i = position(key);
        if (i == m_items.size()) throw std::out_of_range("key not found");
        return m_items[i].second;
    }
    const T& at(std::string_view key) const {
        const size_type i = position(key);
        if (i == m_items.size()) throw std::out_of_range("key not found");
        return m_items[i].second;
    }

    iterator find(std::string_view key) { return m_items.begin() + static_cast<difference_type>(position(key)); }
    const_iterator find(std::string_view key) const {
        return m_items.begin() + static_cast<difference_type>(position(key));
    }
    size_type count(std::string_view key) const { return position(key) != m_items.size() ? 1 : 0; }

    size_type erase(std::string_view key) {
        const iterator it = find(key);
        if (it == end()) return 0;
        erase(it);
        return 1;
    }
    iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
    iterator erase(iterator first, iterator last) {
        if (first == last) return first;
        const difference_type offset = first - m_items.begin();
        const difference_type gone = last - first;
        // Keys are const, so the members after the gap are rebuilt in place one step forward.
        for (iterator at = first; at + gone != m_items.end(); ++at) {
            at->~value_type();
            new (&*at) value_type(std::move(*(at + gone)));
        }
        for (difference_type i = 0; i < gone; ++i) m_items.pop_back();
        reindex();
        return m_items.begin() + offset;
    }

    friend bool operator==(const IndexedMap& a, const IndexedMap& b) { return a.m_items == b.m_items; }
    friend bool operator<(const IndexedMap& a, const IndexedMap& b) { return a.m_items < b.m_items; }
    friend auto operator<=>(const IndexedMap& a, const IndexedMap& b) { return a.m_items <=> b.m_items; }

private:
    // Below this many members a walk is as quick as a hash and costs no memory.
    static constexpr size_type k_indexed_from = 16;

    // Open addressing: a slot holds a member's position plus one (0 when free) and its key's hash.
    struct Slot {
        size_type at = 0;
        std::size_t hash = 0;
    };

    static std::size_t hash_of(std::string_view key) { return std::hash<std::string_view>{}(key); }

    size_type walk(std::string_view key) const {
        const size_type n = m_items.size();
        for (size_type i = 0; i < n; ++i)
            if (m_items[i].first == key) return i;
        return n;
    }

    // The slot of the key, or the free slot where it would go.
    size_type probe(std::string_view key, std::size_t hash) const {
        const size_type mask = m_slots.size() - 1;
        for (size_type s = hash & mask;; s = (s + 1) & mask) {
            const Slot& slot = m_slots[s];
            if (slot.at == 0 || (slot.hash == hash && m_items[slot.at - 1].first == key)) return s;
        }
    }

    // The member's position, or size() when the key is not there.
    size_type position(std::string_view key) const {
        if (m_slots.empty()) return walk(key);
        const Slot& slot = m_slots[probe(key, hash_of(key))];
        return slot.at == 0 ? m_items.size() : slot.at - 1;
    }

    static void place(std::vector<Slot>& slots, const Slot& slot) {
        const size_type mask = slots.size() - 1;
        size_type s = slot.hash & mask;
        while (slots[s].at != 0) s = (s + 1) & mask;
        slots[s] = slot;
    }

    // Twice the slots, the hashes kept: rebuilt only when the members double.
    void grow() {
        std::vector<Slot> wider(2 * m_slots.size());
        for (const Slot& slot : m_slots)
            if (slot.at != 0) place(wider, slot);
        m_slots.swap(wider);
    }

    // A fresh index a quarter full, after members moved or came near the point of having one.
    void reindex() {
        m_slots.clear();
        const size_type n = m_items.size();
        if (n < k_indexed_from) return;
        size_type count = 4 * k_indexed_from;
        while (count < 4 * n) count *= 2;
        m_slots.assign(count, Slot{});
        for (size_type i = 0; i < n; ++i) place(m_slots, Slot{i + 1, hash_of(m_items[i].first)});
    }

    Items m_items;
    std::vector<Slot> m_slots;
};

using ordered_json = nlohmann::basic_json<IndexedMap>;

}  // namespace pytext
