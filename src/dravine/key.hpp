#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dravine/compact_string.hpp"
#include "dravine/raw_string.hpp"

namespace dravine {

// The key of one table entry with its written form and the text around it. Keys are compared,
// looked up, hashed and sorted by their text alone.
class Key {
  public:
    explicit Key(CompactString&& text) noexcept : key_(std::move(text)) {}
    explicit Key(const std::string& text) : key_(std::string_view(text)) {}
    explicit Key(std::string_view text) : key_(text) {}
    explicit Key(const char* text) : key_(text) {}

    // The decoded key text; fixed once the key is made.
    std::string_view get() const noexcept { return key_.view(); }

    // The key as written (quotes, escapes); unset for a key made by the program.
    OptionalRepr repr;
    // Around the key where it stands alone or ends a key path.
    Decor leaf_decor;
    // Around the key as one segment of a dotted key path.
    Decor dotted_decor;

    // The default written form: bare when the text allows it, else quoted.
    Repr default_repr() const;
    void write_display_repr(std::string& out) const;
    std::string display_repr() const {
        std::string out;
        write_display_repr(out);
        return out;
    }

    // Resets the format: repr and all four decor sides unset.
    void fmt() noexcept {
        repr.reset();
        leaf_decor.clear();
        dotted_decor.clear();
    }

    void despan(std::string_view source);

    std::string into_string() && { return key_.str(); }

    std::string debug() const;

    // Identity is the text alone.
    friend bool operator==(const Key& a, const Key& b) noexcept { return a.key_ == b.key_; }

  private:
    CompactString key_;
};

inline std::string_view key_text(const Key& key) noexcept {
    return key.get();
}

}  // namespace dravine
