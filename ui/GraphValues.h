// The values of one graph series, oldest first; a value below 0 is a missing one.
//
// Appends at the back and drops at the front like a double-ended queue. The history read
// back at start-up sits in front as one block shared by both graph windows, so the days
// of history are held once, however many views show them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

class GraphValues {
public:
    using Block = std::shared_ptr<const std::vector<float>>;
    using value_type = float;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = float;
        using difference_type = std::ptrdiff_t;
        using pointer = const float*;
        using reference = float;
        const_iterator(const GraphValues* v, size_t i) : m_v(v), m_i(i) {}
        float operator*() const { return (*m_v)[m_i]; }
        const_iterator& operator++() { ++m_i; return *this; }
        const_iterator operator+(std::ptrdiff_t n) const { return const_iterator(m_v, size_t(std::ptrdiff_t(m_i) + n)); }
        std::ptrdiff_t operator-(const const_iterator& o) const { return std::ptrdiff_t(m_i) - std::ptrdiff_t(o.m_i); }
        bool operator==(const const_iterator& o) const { return m_i == o.m_i; }
        bool operator!=(const const_iterator& o) const { return m_i != o.m_i; }

    private:
        const GraphValues* m_v;
        size_t m_i;
    };
    using iterator = const_iterator;

    GraphValues() = default;
    GraphValues(std::initializer_list<float> values) : m_tail(values) {}
    GraphValues(size_t count, float value) : m_tail(count, value) {}

    size_t size() const { return BlockSize() + m_tail.size(); }
    bool empty() const { return size() == 0; }
    float operator[](size_t i) const {
        const size_t b = BlockSize();
        return i < b ? (*m_block)[m_skip + i] : m_tail[i - b];
    }
    float front() const { return (*this)[0]; }
    float back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

    void push_back(float value) { m_tail.push_back(value); }
    // Forgets the n oldest values.
    void drop_front(size_t n) {
        const size_t fromBlock = std::min(n, BlockSize());
        m_skip += fromBlock;
        if (m_block && m_skip >= m_block->size()) {
            m_block.reset();
            m_skip = 0;
        }
        n -= fromBlock;
        m_tail.erase(m_tail.begin(), m_tail.begin() + std::ptrdiff_t(std::min(n, m_tail.size())));
    }
    // Puts a block of older values in front of these.
    void prepend(const Block& block) {
        if (!block || block->empty()) return;
        if (!m_block) {
            m_block = block;
            m_skip = 0;
            return;
        }
        auto joined = std::make_shared<std::vector<float>>(*block);
        joined->insert(joined->end(), m_block->begin() + std::ptrdiff_t(m_skip), m_block->end());
        m_block = std::move(joined);
        m_skip = 0;
    }
    void clear() {
        m_block.reset();
        m_skip = 0;
        m_tail.clear();
    }
    friend bool operator==(const GraphValues& a, const GraphValues& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    size_t BlockSize() const { return m_block ? m_block->size() - m_skip : 0; }
    Block m_block;
    size_t m_skip = 0;
    std::deque<float> m_tail;
};
