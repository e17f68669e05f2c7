// Names drawn for the temporaries that outputs are written under before
// they are renamed into place: a prefix and six letters or digits. The
// tile split's and quarnel-unpack's outputs draw them here.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace quarnel::tiles {

inline constexpr std::string_view kTemporaryLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::size_t kTemporaryDraws = 6;

// Names drawn for the temporaries of one run.
class TemporaryNames {
  public:
    explicit TemporaryNames(std::string_view prefix) : prefix_(prefix) {}

    std::string next()
    {
        if (!seeded_) { // at the first draw, inside the caller's failure handling
            seed();
            seeded_ = true;
        }
        std::string name(prefix_);
        std::uniform_int_distribution<std::size_t> letter(0, kTemporaryLetters.size() - 1);
        for (std::size_t i = 0; i < kTemporaryDraws; ++i)
            name += kTemporaryLetters[letter(draw_)];
        return name;
    }

  private:
    // From the clock, where this object lies (addresses differ from process
    // to process) and a count of the seeds this process drew: two runs at
    // once draw different names, and a name that is taken is drawn again
    // anyway. Not std::random_device: its first use takes milliseconds
    // under Wine, which loads a cryptography library for it.
    void seed()
    {
        static std::atomic<std::uint64_t> seeds{0};
        const auto now =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        const auto here = reinterpret_cast<std::uintptr_t>(this);
        std::seed_seq sequence{now, now >> 32, static_cast<std::uint64_t>(here),
                               static_cast<std::uint64_t>(here) >> 32, ++seeds};
        draw_.seed(sequence);
    }

    std::string_view prefix_;
    std::mt19937_64 draw_;
    bool seeded_ = false;
};

} // namespace quarnel::tiles
