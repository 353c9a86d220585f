#pragma once
// The object map of the JSON tree: its members in one vector, sorted by key with the
// comparison a std::map uses, so that iterating it (and so every text written from it)
// gives the members in the very order a std::map gives them. A member costs its key and
// value alone, where a tree map adds a node of its own to each.
//
// Lookups are binary searches. A key that sorts after the last member is appended,
// which is how the texts we read come (they were written sorted); any other key is
// inserted in place, which moves the members after it. Building a large object from
// keys in another order goes through from_members, which sorts once.
//
// Unlike a tree map, a member's address holds only until the next insertion into or
// erasure from the same object: a reference into an object must not be kept across
// adding to it.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

namespace trelvik::json_tree {

// Which member of a repeated key stays: a map built from a range keeps the first, as a
// std::map does; a parsed object keeps the last, as the JSON reader always did.
enum class Repeated { KeepFirst, KeepLast };

template <class Key, class T, class Less = std::less<>, class Allocator = std::allocator<std::pair<const Key, T>>>
class SortedFlatMap {
public:
    using key_type = Key;
    using mapped_type = T;
    // The key is not const, so that members can move within the vector; nothing but this
    // map ever changes a key in place.
    using value_type = std::pair<Key, T>;
    using key_compare = Less;
    using allocator_type = typename std::allocator_traits<Allocator>::template rebind_alloc<value_type>;
    using Container = std::vector<value_type, allocator_type>;
    using size_type = typename Container::size_type;
    using difference_type = typename Container::difference_type;
    using reference = value_type&;
    using const_reference = const value_type&;
    using pointer = typename Container::pointer;
    using const_pointer = typename Container::const_pointer;
    using iterator = typename Container::iterator;
    using const_iterator = typename Container::const_iterator;
    using reverse_iterator = typename Container::reverse_iterator;
    using const_reverse_iterator = typename Container::const_reverse_iterator;

    SortedFlatMap() = default;
    explicit SortedFlatMap(const Allocator& alloc) : members_(allocator_type(alloc)) {}
    template <class It>
    SortedFlatMap(It first, It last, const Allocator& alloc = Allocator())
        : members_(first, last, allocator_type(alloc)) {
        order(members_, Repeated::KeepFirst);
    }
    SortedFlatMap(std::initializer_list<value_type> init, const Allocator& alloc = Allocator())
        : SortedFlatMap(init.begin(), init.end(), alloc) {}

    // Takes the members in [first, last) (moved from), in any order.
    template <class It>
    static SortedFlatMap from_members(It first, It last, Repeated repeated) {
        SortedFlatMap map;
        map.members_.reserve(static_cast<size_type>(std::distance(first, last)));
        for (; first != last; ++first) map.members_.push_back(std::move(*first));
        order(map.members_, repeated);
        return map;
    }

    iterator begin() noexcept { return members_.begin(); }
    iterator end() noexcept { return members_.end(); }
    const_iterator begin() const noexcept { return members_.begin(); }
    const_iterator end() const noexcept { return members_.end(); }
    const_iterator cbegin() const noexcept { return members_.cbegin(); }
    const_iterator cend() const noexcept { return members_.cend(); }
    reverse_iterator rbegin() noexcept { return members_.rbegin(); }
    reverse_iterator rend() noexcept { return members_.rend(); }
    const_reverse_iterator rbegin() const noexcept { return members_.rbegin(); }
    const_reverse_iterator rend() const noexcept { return members_.rend(); }

    bool empty() const noexcept { return members_.empty(); }
    size_type size() const noexcept { return members_.size(); }
    size_type max_size() const noexcept { return members_.max_size(); }
    void clear() noexcept { members_.clear(); }
    void reserve(size_type n) { members_.reserve(n); }
    key_compare key_comp() const { return Less{}; }

    template <class K>
    iterator find(const K& key) {
        auto it = lower_bound(key);
        return it != end() && !Less{}(key, it->first) ? it : end();
    }
    template <class K>
    const_iterator find(const K& key) const {
        auto it = lower_bound(key);
        return it != end() && !Less{}(key, it->first) ? it : end();
    }
    template <class K>
    size_type count(const K& key) const {
        return find(key) == end() ? 0 : 1;
    }
    template <class K>
    bool contains(const K& key) const {
        return find(key) != end();
    }
    template <class K>
    iterator lower_bound(const K& key) {
        return std::lower_bound(begin(), end(), key, KeyBelow{});
    }
    template <class K>
    const_iterator lower_bound(const K& key) const {
        return std::lower_bound(begin(), end(), key, KeyBelow{});
    }

    template <class K>
    T& at(const K& key) {
        auto it = find(key);
        if (it == end()) throw std::out_of_range("key not found");
        return it->second;
    }
    template <class K>
    const T& at(const K& key) const {
        auto it = find(key);
        if (it == end()) throw std::out_of_range("key not found");
        return it->second;
    }

    template <class K>
    T& operator[](K&& key) {
        return try_emplace(std::forward<K>(key)).first->second;
    }

    // The value is made from args only when the key is new (the same as emplace here).
    template <class K, class... Args>
    std::pair<iterator, bool> try_emplace(K&& key, Args&&... args) {
        // The common case: keys come in order.
        if (members_.empty() || Less{}(members_.back().first, key)) {
            members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                                  std::forward_as_tuple(std::forward<Args>(args)...));
            return {std::prev(end()), true};
        }
        auto it = lower_bound(key);
        if (!Less{}(key, it->first)) return {it, false};
        it = members_.emplace(it, std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                              std::forward_as_tuple(std::forward<Args>(args)...));
        return {it, true};
    }
    template <class K, class... Args>
    std::pair<iterator, bool> emplace(K&& key, Args&&... args) {
        return try_emplace(std::forward<K>(key), std::forward<Args>(args)...);
    }
    template <class K, class... Args>
    iterator emplace_hint(const_iterator, K&& key, Args&&... args) {
        return try_emplace(std::forward<K>(key), std::forward<Args>(args)...).first;
    }
    std::pair<iterator, bool> insert(const value_type& member) { return try_emplace(member.first, member.second); }
    std::pair<iterator, bool> insert(value_type&& member) {
        return try_emplace(std::move(member.first), std::move(member.second));
    }
    // Members whose key is already here are left out, as a std::map leaves them out.
    template <class It>
    void insert(It first, It last) {
        Container added(first, last, members_.get_allocator());
        if (added.empty()) return;
        order(added, Repeated::KeepFirst);
        merge_sorted(std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()), false);
    }

    // Sets each member of another sorted map over [first, last): new keys are added,
    // present ones take the new value, as operator[] and assignment key by key would do,
    // but in one pass over both maps rather than moving the later members for each key.
    template <class It>
    void assign_sorted(It first, It last) {
        if (first == last) return;
        merge_sorted(first, last, true);
    }

    iterator erase(const_iterator pos) { return members_.erase(pos); }
    iterator erase(const_iterator first, const_iterator last) { return members_.erase(first, last); }
    template <class K>
    requires(!std::is_convertible_v<K, const_iterator>) size_type erase(const K& key) {
        auto it = find(key);
        if (it == end()) return 0;
        members_.erase(it);
        return 1;
    }

    void swap(SortedFlatMap& other) noexcept { members_.swap(other.members_); }
    friend void swap(SortedFlatMap& a, SortedFlatMap& b) noexcept { a.swap(b); }

    friend bool operator==(const SortedFlatMap& a, const SortedFlatMap& b) { return a.members_ == b.members_; }
    friend auto operator<=>(const SortedFlatMap& a, const SortedFlatMap& b) { return a.members_ <=> b.members_; }

private:
    struct KeyBelow {
        template <class K>
        bool operator()(const value_type& member, const K& key) const {
            return Less{}(member.first, key);
        }
    };

    // Merges the members of [first, last), sorted with unique keys, in one pass; a key
    // already here takes the new value when `replace` and keeps its own otherwise.
    template <class It>
    void merge_sorted(It first, It last, bool replace) {
        Container merged(members_.get_allocator());
        merged.reserve(members_.size() + static_cast<size_type>(std::distance(first, last)));
        auto old = members_.begin();
        for (; first != last; ++first) {
            auto&& member = *first;
            while (old != members_.end() && Less{}(old->first, member.first)) merged.push_back(std::move(*old++));
            if (old != members_.end() && !Less{}(member.first, old->first)) {
                if (replace) old->second = std::forward<decltype(member)>(member).second;
                merged.push_back(std::move(*old++));
            } else {
                merged.emplace_back(std::forward<decltype(member)>(member));
            }
        }
        while (old != members_.end()) merged.push_back(std::move(*old++));
        members_ = std::move(merged);
    }

    // Sorts the members by key and drops the repeats of a key that are not to stay. Texts
    // read come sorted: that is checked in one pass. Otherwise the positions are sorted
    // (by key, then position), so that the repeats of a key stand in their order.
    static void order(Container& members, Repeated repeated) {
        const auto strictly_before = [](const value_type& a, const value_type& b) { return Less{}(a.first, b.first); };
        if (std::adjacent_find(members.begin(), members.end(), std::not_fn(strictly_before)) == members.end()) return;
        std::vector<size_type> positions(members.size());
        for (size_type i = 0; i < positions.size(); ++i) positions[i] = i;
        std::sort(positions.begin(), positions.end(), [&](size_type a, size_type b) {
            if (Less{}(members[a].first, members[b].first)) return true;
            if (Less{}(members[b].first, members[a].first)) return false;
            return a < b;
        });
        Container sorted(members.get_allocator());
        sorted.reserve(members.size());
        for (size_type i = 0; i < positions.size();) {
            size_type run = i + 1;
            while (run < positions.size() && !strictly_before(members[positions[i]], members[positions[run]])) ++run;
            sorted.push_back(std::move(members[positions[repeated == Repeated::KeepFirst ? i : run - 1]]));
            i = run;
        }
        members = std::move(sorted);
    }

    Container members_;
};

}  // namespace trelvik::json_tree
