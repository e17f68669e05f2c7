// Which outputs use each vertex, texture coordinate or normal of a mesh, in
// a few bytes an element: the memory of an unpack grows with the mesh's
// counts, never with its bytes.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quarnel::unpack {

// A growing array in chunks of its own: growing never copies it, so the
// peak stays at its size (a vector doubling would briefly hold it three
// times over).
template <typename T> class ChunkedArray {
  public:
    void push_back(T value)
    {
        if (size_ % kChunk == 0)
            chunks_.emplace_back(new T[kChunk]);
        chunks_.back()[size_ % kChunk] = value;
        ++size_;
    }
    void resize(std::size_t size, T value)
    {
        clear();
        growTo(size, value);
    }
    // Appends `value` up to `size` elements, a chunk at a time.
    void growTo(std::size_t size, T value)
    {
        while (size_ < size) {
            if (size_ % kChunk == 0)
                chunks_.emplace_back(new T[kChunk]);
            const std::size_t at = size_ % kChunk;
            const std::size_t count = std::min(kChunk - at, size - size_);
            std::fill_n(chunks_.back().get() + at, count, value);
            size_ += count;
        }
    }
    T& operator[](std::size_t i) { return chunks_[i / kChunk][i % kChunk]; }
    const T& operator[](std::size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
    std::size_t size() const { return size_; }
    void clear()
    {
        chunks_.clear();
        chunks_.shrink_to_fit();
        size_ = 0;
    }

  private:
    static constexpr std::size_t kChunk = 1 << 16;
    std::vector<std::unique_ptr<T[]>> chunks_;
    std::size_t size_ = 0;
};

// The outputs (by number: 0 for the faces without a tile, then one a tile)
// that use each element, and the element's index in each: one output in four
// bytes, more in a list of their own (shared elements are few: those of
// faces across a tile border, or on one).
class ElementUse {
  public:
    static constexpr std::uint32_t kNone = 0xffffffffu;

    void append() { use_.push_back(kUnused); }
    // Appends unused elements up to `size` of them.
    void growTo(std::size_t size) { use_.growTo(size, kUnused); }
    std::size_t size() const { return use_.size(); }

    void add(std::size_t element, std::uint32_t output)
    {
        std::uint32_t& use = use_[element];
        if (use == kUnused)
            use = output;
        else if (use != output)
            use = withAnother(use, output);
    }

    // add() for threads adding at once, without a lock: sets the element's
    // first output, answering false where another output had it first (that
    // one is left to add() once the threads are done).
    bool addFirst(std::size_t element, std::uint32_t output)
    {
        std::atomic_ref<std::uint32_t> use(use_[element]);
        std::uint32_t seen = use.load(std::memory_order_relaxed);
        if (seen == kUnused && use.compare_exchange_strong(seen, output, std::memory_order_relaxed))
            return true;
        return seen == output;
    }

    bool used(std::size_t element) const { return use_[element] != kUnused; }
    // How many outputs use the element; 1 for none (it is written once all
    // the same, where outputs share a mesh).
    std::uint32_t copies(std::size_t element) const
    {
        const std::uint32_t use = use_[element];
        if (use == kUnused || !(use & kShared))
            return 1;
        return static_cast<std::uint32_t>(shared_[use & ~kShared].size());
    }

    // Calls f(output, index&) for each output using the element, in output order.
    template <typename F> void forEach(std::size_t element, F f)
    {
        const std::uint32_t use = use_[element];
        if (use == kUnused)
            return;
        if (!(use & kShared)) {
            f(use, single(element));
            return;
        }
        for (Copy& copy : shared_[use & ~kShared])
            f(copy.output, copy.index);
    }

    // The index of the element in `output` (set by forEach's callers);
    // kNone when that output does not use it.
    std::uint32_t indexIn(std::size_t element, std::uint32_t output)
    {
        const std::uint32_t use = use_[element];
        if (use == output)
            return single(element);
        if (use == kUnused || !(use & kShared))
            return kNone;
        for (const Copy& copy : shared_[use & ~kShared])
            if (copy.output == output)
                return copy.index;
        return kNone;
    }

    // Room for the indices of elements used by one output, made once the
    // first pass is over.
    void prepareIndices() { index_.resize(use_.size(), 0); }

    std::size_t sharedCount() const { return shared_.size(); }

    // Gives each output the number `to[output]`, before any index is set.
    void renumber(const std::vector<std::uint32_t>& to)
    {
        for (std::size_t element = 0; element < use_.size(); ++element) {
            std::uint32_t& use = use_[element];
            if (use != kUnused && !(use & kShared))
                use = to[use];
        }
        for (std::vector<Copy>& copies : shared_) {
            for (Copy& copy : copies)
                copy.output = to[copy.output];
            std::sort(copies.begin(), copies.end(), byOutput);
        }
    }

  private:
    struct Copy {
        std::uint32_t output;
        std::uint32_t index;
    };
    static bool byOutput(const Copy& a, const Copy& b) { return a.output < b.output; }
    // What `use` (one output other than `output`, or several) becomes once
    // `output` uses the element too.
    std::uint32_t withAnother(std::uint32_t use, std::uint32_t output)
    {
        if (!(use & kShared)) {
            shared_.push_back({{use, 0}, {output, 0}});
            std::sort(shared_.back().begin(), shared_.back().end(), byOutput);
            return kShared | static_cast<std::uint32_t>(shared_.size() - 1);
        }
        std::vector<Copy>& copies = shared_[use & ~kShared];
        const auto at = std::lower_bound(copies.begin(), copies.end(), Copy{output, 0}, byOutput);
        if (at == copies.end() || at->output != output)
            copies.insert(at, {output, 0});
        return use;
    }
    std::uint32_t& single(std::size_t element) { return index_[element]; }

    static constexpr std::uint32_t kUnused = 0x7fffffffu;
    static constexpr std::uint32_t kShared = 0x80000000u;
    ChunkedArray<std::uint32_t> use_;
    ChunkedArray<std::uint32_t> index_;
    std::vector<std::vector<Copy>> shared_;
};

} // namespace quarnel::unpack
