#pragma once

#include <algorithm>
#include <compare>
#include <vector>

namespace kestrove::ui::palette {

// Where a hit stands in a scan of every project, its conversations and their entries in
// list order: the tie-break between equal hits, whatever order the search ran in.
struct ScanPosition
{
    int workspace = -1;
    int thread = -1;
    int item = -1;
    auto operator<=>(const ScanPosition &) const = default;
};

// Keeps the `limit` best of a stream of hits (by `before`) without storing the rest: a
// search that matches every message still holds only what it will list.
template <typename Hit, typename Before> class BestHits
{
public:
    BestHits(qsizetype limit, Before before)
        : m_limit(limit)
        , m_before(before)
    {
        m_heap.reserve(size_t(std::max<qsizetype>(0, limit)));
    }

    // True when the hit is kept.
    bool offer(const Hit &hit)
    {
        if (m_limit <= 0)
            return false;
        if (qsizetype(m_heap.size()) < m_limit) {
            m_heap.push_back(hit);
            std::push_heap(m_heap.begin(), m_heap.end(), m_before);
            return true;
        }
        if (m_before(hit, m_heap.front())) {
            std::pop_heap(m_heap.begin(), m_heap.end(), m_before);
            m_heap.back() = hit;
            std::push_heap(m_heap.begin(), m_heap.end(), m_before);
            return true;
        }
        return false;
    }

    // True once `limit` hits are held: a new one must then beat `worst()`.
    bool full() const { return m_limit > 0 && qsizetype(m_heap.size()) >= m_limit; }
    const Hit &worst() const { return m_heap.front(); }

    // The kept hits, best first, keeping them for more offers.
    std::vector<Hit> sorted() const
    {
        std::vector<Hit> hits = m_heap;
        std::sort(hits.begin(), hits.end(), m_before);
        return hits;
    }

    // The kept hits, best first.
    std::vector<Hit> take()
    {
        std::sort_heap(m_heap.begin(), m_heap.end(), m_before);
        return std::move(m_heap);
    }

private:
    qsizetype m_limit;
    Before m_before;
    std::vector<Hit> m_heap;
};

} // namespace kestrove::ui::palette
