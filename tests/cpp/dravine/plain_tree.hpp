/*
 * Both sides of a comparison are reduced to one tagged text. plain walks an Item or Value
 * recursively: strings become "s:", integers "i:", floats "f:", booleans "b:", and date-times get
 * one of four date tags. Arrays become bracketed lists, and tables go through object_text. Json
 * walks the suite's JSON with a single cursor and emits the same forms. It turns an object holding
 * just string "type" and "value" fields into the matching leaf tag, so equal data gives byte-equal
 * strings.
 */
#pragma once

// Test helpers: a canonical text of a tree's values (keys sorted, formatting ignored) and the
// same text for a tagged JSON value of the compliance suite, so the two can be compared.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dravine/tree.hpp"
#include "toml_dates/datetime.hpp"

namespace plain_tree {

// Binary mode keeps carriage returns exactly as stored. A file that cannot be opened gives an
// empty string rather than an error.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Only the quote and the backslash are escaped, and every other byte passes through raw. That is
// enough because both sides use this same function. For example, a"b becomes "a\"b".
inline std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

// NaN is found by self-inequality and loses its sign, so any NaN matches "f:nan". std::to_chars
// gives the shortest text that reads back to the same double, e.g. 1.0 gives "f:1" and 0.1 gives
// "f:0.1".
inline std::string float_text(double d) {
    if (d != d) return "f:nan";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return "f:" + std::string(buf, r.ptr);
}

// The tag depends on which parts are present. Date, time and offset give "datetime:". Without the
// offset it is "datetime-local:". A date alone gives "date-local:", and otherwise "time-local:".
// Time fields are written as unpadded numbers, with missing seconds and nanoseconds taken as 0. So
// 07:32 and 07:32:00 both give "T7:32:0.0".
inline std::string datetime_text(const toml_dates::Datetime& dt) {
    std::string out;
    if (dt.date && dt.time)
        out = dt.offset ? "datetime:" : "datetime-local:";
    else
        out = dt.date ? "date-local:" : "time-local:";
    if (dt.date) out += dt.date->fmt();
    if (dt.time) {
        out += "T" + std::to_string(dt.time->hour) + ":" + std::to_string(dt.time->minute) + ":" +
               std::to_string(dt.time->second.value_or(0)) + "." +
               std::to_string(dt.time->nanosecond.value_or(0));
    }
    if (dt.offset) out += "@" + std::to_string(dt.offset->total_minutes());
    return out;
}

// The stable sort orders keys bytewise and keeps duplicate keys in their given order. Every entry
// ends with a comma, and no entries give "{}".
inline std::string object_text(std::vector<std::pair<std::string, std::string>> entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out = "{";
    for (const auto& [k, v] : entries)
        out += quote(k) + ":" + v + ",";
    return out + "}";
}

// Declared ahead because the Value overload recurses into the Items held by arrays and inline
// tables.
std::string plain(const dravine::Item& item);

inline std::string plain(const dravine::Value& v) {
    using namespace dravine;
    if (auto* s = v.get_if<Formatted<CompactString>>()) return "s:" + quote(s->value);
    if (auto* i = v.get_if<Formatted<std::int64_t>>()) return "i:" + std::to_string(i->value);
    if (auto* f = v.get_if<Formatted<double>>()) return float_text(f->value);
    if (auto* b = v.get_if<Formatted<bool>>()) return b->value ? "b:true" : "b:false";
    if (auto* d = v.get_if<Formatted<toml_dates::Datetime>>()) return datetime_text(d->value);
    // Every element is followed by a comma, so [1, 2] gives "[i:1,i:2,]", the same form
    // Json::value builds.
    if (auto* a = v.as_array()) {
        std::string out = "[";
        for (const Item& e : a->values)
            out += plain(e) + ",";
        return out + "]";
    }
    // Anything not matched above is read as an inline table.
    std::vector<std::pair<std::string, std::string>> entries;
    for (auto e : v.as_inline_table()->iter_items())
        if (!e.item.is_none()) entries.emplace_back(e.key.get(), plain(e.item));
    return object_text(std::move(entries));
}

inline std::string plain(const dravine::Item& item) {
    if (auto* v = item.as_value()) return plain(*v);
    if (auto* t = item.as_table()) {
        std::vector<std::pair<std::string, std::string>> entries;
        for (auto e : t->iter())
            entries.emplace_back(e.key.get(), plain(e.item));
        return object_text(std::move(entries));
    }
    if (auto* a = item.as_array_of_tables()) {
        std::string out = "[";
        for (const dravine::Item& e : a->values)
            out += plain(e) + ",";
        return out + "]";
    }
    // An empty Item, or one of no kind handled above, gives "none".
    return "none";
}

// A minimal JSON reader producing the canonical text of a tagged compliance value.
class Json {
  public:
    explicit Json(std::string_view text) : s_(text) {}

    // The whole text must be one value plus surrounding whitespace. Trailing text or any parse
    // failure gives nullopt.
    std::optional<std::string> document() {
        auto v = value();
        ws();
        if (!v || i_ != s_.size()) return std::nullopt;
        return v;
    }

  private:
    void ws() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t'))
            ++i_;
    }
    // Whitespace is skipped before the test, so callers need not call ws first.
    bool eat(char c) {
        ws();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    // Encodes one code point as 1 to 4 UTF-8 bytes by range. For example, 0xE9 becomes C3 A9.
    static void utf8(std::string& out, std::uint32_t c) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    // std::from_chars stops at the first non-hex character, so the pointer check rejects input
    // such as "12G4" instead of taking a shorter number.
    std::optional<std::uint32_t> hex4() {
        if (s_.size() - i_ < 4) return std::nullopt;
        std::uint32_t v = 0;
        auto r = std::from_chars(s_.data() + i_, s_.data() + i_ + 4, v, 16);
        if (r.ptr != s_.data() + i_ + 4) return std::nullopt;
        i_ += 4;
        return v;
    }
    // The cursor must be at the opening quote, possibly after whitespace. It is left just past the
    // closing quote.
    std::optional<std::string> string() {
        if (!eat('"')) return std::nullopt;
        std::string out;
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (i_ >= s_.size()) return std::nullopt;
            char e = s_[i_++];
            switch (e) {
                case 'n':
                    out.push_back('\n');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'u': {
                    auto c1 = hex4();
                    if (!c1) return std::nullopt;
                    std::uint32_t cp = *c1;
                    if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(i_, 2) == "\\u") {
                        i_ += 2;
                        auto c2 = hex4();
                        if (!c2) return std::nullopt;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (*c2 - 0xDC00);
                    }
                    utf8(out, cp);
                    break;
                }
                default:
                    out.push_back(e);
            }
        }
        // Input that ends before a closing quote is rejected.
        if (i_ >= s_.size()) return std::nullopt;
        ++i_;
        return out;
    }
    // Integers are read back through std::stoll and printed with std::to_string, so "+007" gives
    // "i:7", matching the tree side. For floats, nan of either sign maps to "f:nan" and inf keeps
    // its sign through the division.
    static std::string leaf(const std::string& type, const std::string& text) {
        if (type == "string") return "s:" + quote(text);
        if (type == "bool") return "b:" + text;
        if (type == "integer") return "i:" + std::to_string(std::stoll(text));
        if (type == "float") {
            std::string_view t = text;
            bool neg = !t.empty() && t[0] == '-';
            if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
            if (t == "nan") return "f:nan";
            if (t == "inf") return float_text(neg ? -1.0 / 0.0 : 1.0 / 0.0);
            return float_text(std::stod(text));
        }
        // Every other type is parsed as a date-time. Text that fails to parse gets a tag that no
        // tree value can produce, so the comparison fails.
        auto dt = toml_dates::Datetime::from_str(text);
        if (auto* d = std::get_if<toml_dates::Datetime>(&dt)) return datetime_text(*d);
        return "bad-datetime:" + text;
    }
    // Only arrays, objects and strings are accepted. Bare numbers, true, false and null give
    // nullopt.
    std::optional<std::string> value() {
        ws();
        if (i_ >= s_.size()) return std::nullopt;
        if (s_[i_] == '[') {
            ++i_;
            std::string out = "[";
            if (eat(']')) return out + "]";
            do {
                auto v = value();
                if (!v) return std::nullopt;
                out += *v + ",";
            } while (eat(','));
            if (!eat(']')) return std::nullopt;
            return out + "]";
        }
        if (s_[i_] == '{') {
            ++i_;
            std::vector<std::pair<std::string, std::string>> entries;
            std::optional<std::string> type, text;
            bool only_strings = true;
            if (!eat('}')) {
                do {
                    auto k = string();
                    if (!k || !eat(':')) return std::nullopt;
                    ws();
                    // Whether the value is a string has to be seen before value() consumes it.
                    const bool is_string = i_ < s_.size() && s_[i_] == '"';
                    std::size_t at = i_;
                    auto v = value();
                    if (!v) return std::nullopt;
                    if (is_string) {
                        // value() returned the quoted "s:" form, so the cursor is rewound to read
                        // the raw string for the type and value fields. It is then restored past
                        // the value.
                        std::size_t save = i_;
                        i_ = at;
                        auto raw = string();
                        i_ = save;
                        if (*k == "type") type = raw;
                        if (*k == "value") text = raw;
                    } else {
                        only_strings = false;
                    }
                    entries.emplace_back(*k, *v);
                } while (eat(','));
                if (!eat('}')) return std::nullopt;
            }
            // Exactly two entries, both strings, with type and value present, make a leaf. Any
            // other object is sorted like a table.
            if (entries.size() == 2 && only_strings && type && text) return leaf(*type, *text);
            return object_text(std::move(entries));
        }
        if (s_[i_] == '"') {
            auto s = string();
            if (!s) return std::nullopt;
            return "s:" + quote(*s);
        }
        return std::nullopt;
    }

    // Only a view is held, so the text passed in must outlive this reader.
    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace plain_tree
