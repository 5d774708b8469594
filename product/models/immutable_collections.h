#pragma once

#include <QHash>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace quorbel {

// A list that never changes after construction. Copies share the elements, so handing a list
// from one state to the next costs nothing; "changing" one makes a new list.
template <typename T>
class ImmutableList {
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;

    ImmutableList() = default;
    ImmutableList(std::vector<T> items)  // NOLINT(google-explicit-constructor): a list is its items
        : items_(items.empty() ? nullptr
                               : std::make_shared<const std::vector<T>>(std::move(items))) {}
    ImmutableList(std::initializer_list<T> items) : ImmutableList(std::vector<T>(items)) {}

    std::size_t size() const { return items_ ? items_->size() : 0; }
    bool empty() const { return size() == 0; }
    const T& operator[](std::size_t index) const { return (*items_)[index]; }
    const T& front() const { return items_->front(); }
    const T& back() const { return items_->back(); }
    const_iterator begin() const { return items().begin(); }
    const_iterator end() const { return items().end(); }
    const std::vector<T>& items() const { return items_ ? *items_ : emptyItems(); }

    // A new list: these items followed by `item`.
    ImmutableList appended(T item) const {
        std::vector<T> next;
        next.reserve(size() + 1);
        next.insert(next.end(), begin(), end());
        next.push_back(std::move(item));
        return ImmutableList(std::move(next));
    }

    // A new list with the item at `index` replaced.
    ImmutableList replaced(std::size_t index, T item) const {
        std::vector<T> next = items();
        next[index] = std::move(item);
        return ImmutableList(std::move(next));
    }

    // True when both lists are the very same storage (or both empty).
    bool isSameAs(const ImmutableList& other) const { return items_ == other.items_; }

    bool operator==(const ImmutableList& other) const {
        return isSameAs(other) || items() == other.items();
    }

private:
    static const std::vector<T>& emptyItems() {
        static const std::vector<T> none;
        return none;
    }

    std::shared_ptr<const std::vector<T>> items_;
};

// Compares two map values; values held by shared pointer compare by what they point to, so
// that two states read from the same text are equal. (Identity is asked for separately.)
template <typename V>
bool immutableValueEquals(const V& a, const V& b) {
    return a == b;
}
template <typename V>
bool immutableValueEquals(const std::shared_ptr<const V>& a, const std::shared_ptr<const V>& b) {
    return a == b || (a && b && *a == *b);
}

// A map from text keys that keeps the order in which keys were first added (the order they are
// written to files in) and never changes after construction. Copies share the entries. Setting
// an existing key keeps its place; a new key goes to the end.
template <typename V>
class ImmutableMap {
public:
    using Entry = std::pair<QString, V>;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    ImmutableMap() = default;
    // Later entries with an already present key replace the value in the earlier place.
    ImmutableMap(std::vector<Entry> entries)  // NOLINT(google-explicit-constructor)
    {
        if (entries.empty()) {
            return;
        }
        auto data = std::make_shared<Data>();
        data->entries.reserve(entries.size());
        for (Entry& entry : entries) {
            data->insert(std::move(entry.first), std::move(entry.second));
        }
        data_ = std::move(data);
    }
    ImmutableMap(std::initializer_list<Entry> entries) : ImmutableMap(std::vector<Entry>(entries)) {}

    std::size_t size() const { return data_ ? data_->entries.size() : 0; }
    bool empty() const { return size() == 0; }
    const_iterator begin() const { return entries().begin(); }
    const_iterator end() const { return entries().end(); }
    const std::vector<Entry>& entries() const { return data_ ? data_->entries : emptyEntries(); }

    // The value of `key`, or null when the key is absent.
    const V* find(const QString& key) const {
        if (!data_) {
            return nullptr;
        }
        const qsizetype position = data_->position(key);
        return position < 0 ? nullptr : &data_->entries[static_cast<std::size_t>(position)].second;
    }
    bool contains(const QString& key) const { return find(key) != nullptr; }

    // A new map with `key` set to `value`: in its place when present, at the end otherwise.
    ImmutableMap with(const QString& key, V value) const {
        auto data = data_ ? std::make_shared<Data>(*data_) : std::make_shared<Data>();
        data->insert(key, std::move(value));
        ImmutableMap result;
        result.data_ = std::move(data);
        return result;
    }

    // A new map without `key` (the same map when the key is absent).
    ImmutableMap without(const QString& key) const {
        if (!contains(key)) {
            return *this;
        }
        std::vector<Entry> rest;
        rest.reserve(size() - 1);
        for (const Entry& entry : entries()) {
            if (entry.first != key) {
                rest.push_back(entry);
            }
        }
        return ImmutableMap(std::move(rest));
    }

    bool isSameAs(const ImmutableMap& other) const { return data_ == other.data_; }

    // Equal keys in equal order with equal values.
    bool operator==(const ImmutableMap& other) const {
        if (isSameAs(other)) {
            return true;
        }
        if (size() != other.size()) {
            return false;
        }
        return std::equal(begin(), end(), other.begin(), [](const Entry& a, const Entry& b) {
            return a.first == b.first && immutableValueEquals(a.second, b.second);
        });
    }

private:
    // Small maps are searched in order; larger ones keep a hash index of the positions.
    static constexpr std::size_t kIndexThreshold = 12;

    struct Data {
        std::vector<Entry> entries;
        QHash<QString, qsizetype> index;

        qsizetype position(const QString& key) const {
            if (!index.isEmpty()) {
                return index.value(key, -1);
            }
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (entries[i].first == key) {
                    return static_cast<qsizetype>(i);
                }
            }
            return -1;
        }

        void insert(QString key, V value) {
            const qsizetype existing = position(key);
            if (existing >= 0) {
                entries[static_cast<std::size_t>(existing)].second = std::move(value);
                return;
            }
            if (!index.isEmpty()) {
                index.insert(key, static_cast<qsizetype>(entries.size()));
            }
            entries.emplace_back(std::move(key), std::move(value));
            if (index.isEmpty() && entries.size() > kIndexThreshold) {
                index.reserve(static_cast<qsizetype>(entries.size()) * 2);
                for (std::size_t i = 0; i < entries.size(); ++i) {
                    index.insert(entries[i].first, static_cast<qsizetype>(i));
                }
            }
        }
    };

    static const std::vector<Entry>& emptyEntries() {
        static const std::vector<Entry> none;
        return none;
    }

    std::shared_ptr<const Data> data_;
};

}  // namespace quorbel
