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
        const size_type at = position(std::string_view(key));
        if (at != m_items.size()) return {m_items.begin() + static_cast<difference_type>(at), false};
        m_items.emplace_back(std::forward<K>(key), std::forward<V>(value));
        index_last();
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

    static std::size_t hash_of(std::string_view key) { return std::hash<std::string_view>{}(key); }

    // The member's position, or size() when the key is not there.
    size_type position(std::string_view key) const {
        const size_type n = m_items.size();
        if (m_slots.empty()) {
            for (size_type i = 0; i < n; ++i)
                if (m_items[i].first == key) return i;
            return n;
        }
        const size_type mask = m_slots.size() - 1;
        for (size_type s = hash_of(key) & mask;; s = (s + 1) & mask) {
            const size_type at = m_slots[s];
            if (at == 0) return n;
            if (m_items[at - 1].first == key) return at - 1;
        }
    }

    // Open addressing: each slot holds a position plus one, 0 when free.
    void place(size_type i) {
        const size_type mask = m_slots.size() - 1;
        size_type s = hash_of(m_items[i].first) & mask;
        while (m_slots[s] != 0) s = (s + 1) & mask;
        m_slots[s] = i + 1;
    }

    void index_last() {
        const size_type n = m_items.size();
        if (m_slots.empty() ? n >= k_indexed_from : 2 * n > m_slots.size())
            reindex();
        else if (!m_slots.empty())
            place(n - 1);
    }

    // A fresh index a quarter full, so it is rebuilt only when the members double.
    void reindex() {
        m_slots.clear();
        const size_type n = m_items.size();
        if (n < k_indexed_from) return;
        size_type slots = 4 * k_indexed_from;
        while (slots < 4 * n) slots *= 2;
        m_slots.assign(slots, 0);
        for (size_type i = 0; i < n; ++i) place(i);
    }

    Items m_items;
    std::vector<size_type> m_slots;
};

using ordered_json = nlohmann::basic_json<IndexedMap>;

}  // namespace pytext
