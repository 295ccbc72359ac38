#pragma once

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace dravine {

// An immutable text in 16 bytes, for the texts every key and string value holds: up to 15 bytes
// sit in the object itself, longer texts in one exactly sized heap block. Half the size of a
// std::string, so that map entries stay small.
class CompactString {
  public:
    CompactString() noexcept { set_inline_size(0); }
    CompactString(std::string_view text) { init(text); }
    explicit CompactString(const std::string& text) : CompactString(std::string_view(text)) {}
    explicit CompactString(const char* text) : CompactString(std::string_view(text)) {}

    CompactString(const CompactString& other) {
        if (other.is_heap()) {
            init(other.view());
        } else {
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        }
    }
    CompactString(CompactString&& other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.set_inline_size(0);
    }
    CompactString& operator=(const CompactString& other) {
        if (this != &other) *this = CompactString(other);
        return *this;
    }
    CompactString& operator=(CompactString&& other) noexcept {
        if (this != &other) {
            release();
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
            other.set_inline_size(0);
        }
        return *this;
    }
    CompactString& operator=(std::string_view text) { return *this = CompactString(text); }
    ~CompactString() { release(); }

    std::size_t size() const noexcept {
        return is_heap() ? heap_size() : kInline - static_cast<std::uint8_t>(bytes_[kInline]);
    }
    bool empty() const noexcept { return size() == 0; }
    const char* data() const noexcept { return is_heap() ? heap_ptr() : bytes_; }
    std::string_view view() const noexcept { return {data(), size()}; }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(view()); }

    friend bool operator==(const CompactString& a, const CompactString& b) noexcept {
        return a.view() == b.view();
    }
    friend bool operator==(const CompactString& a, std::string_view b) noexcept {
        return a.view() == b;
    }
    friend bool operator==(const CompactString& a, const char* b) noexcept {
        return a.view() == std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const CompactString& a,
                                            const CompactString& b) noexcept {
        return a.view() <=> b.view();
    }

  private:
    static constexpr std::size_t kInline = 15;
    // The last byte: 15 minus the size for a text held in place (so a 15-byte text ends in a
    // zero byte), kHeapTag for one on the heap, whose size is in bytes 8 to 14.
    static constexpr unsigned char kHeapTag = 0x80;

    bool is_heap() const noexcept {
        return static_cast<unsigned char>(bytes_[kInline]) == kHeapTag;
    }
    void set_inline_size(std::size_t n) noexcept {
        bytes_[kInline] = static_cast<char>(kInline - n);
    }
    const char* heap_ptr() const noexcept {
        const char* p;
        std::memcpy(&p, bytes_, sizeof p);
        return p;
    }
    std::size_t heap_size() const noexcept {
        std::uint64_t n = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&n, bytes_ + 8, sizeof n);
            n &= (std::uint64_t{1} << 56) - 1;
        } else {
            for (int i = 6; i >= 0; --i)
                n = (n << 8) | static_cast<unsigned char>(bytes_[8 + i]);
        }
        return static_cast<std::size_t>(n);
    }

    void init(std::string_view text) {
        const std::size_t n = text.size();
        if (n <= kInline) {
            if (n != 0) std::memcpy(bytes_, text.data(), n);  // an empty view may have no data
            set_inline_size(n);
            return;
        }
        char* p = new char[n];
        std::memcpy(p, text.data(), n);
        std::memcpy(bytes_, &p, sizeof p);
        std::uint64_t rest = n;
        for (int i = 0; i < 7; ++i, rest >>= 8)
            bytes_[8 + i] = static_cast<char>(rest & 0xFF);
        bytes_[kInline] = static_cast<char>(kHeapTag);
    }
    void release() noexcept {
        if (is_heap()) delete[] heap_ptr();
    }

    static_assert(sizeof(char*) <= 8, "the heap form keeps its pointer in bytes 0 to 7");
    alignas(8) char bytes_[16];
};

}  // namespace dravine
