// Decoders, date-times and the literal writer on arbitrary bytes: no crash, and what the writer
// produces reads back unchanged.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "toml_dates/datetime.hpp"
#include "toml_literals/string.hpp"
#include "toml_literals/value.hpp"
#include "toml_syntax/decoder.hpp"

namespace {

struct CountingSink final : toml_syntax::ErrorSink {
    int count = 0;
    void report_error(toml_syntax::ParseError) override { ++count; }
};

// Aborts, so the fuzzer records the input as a crash.
void check(bool ok) {
    if (!ok) std::abort();
}

// Decodes the written literal with the given style. It must report no errors when a style is set,
// and it must give back the original text in every case.
void round_trip(std::string_view text, std::optional<toml_syntax::QuoteStyle> style,
                const std::string& written) {
    CountingSink sink;
    toml_syntax::DecodedText out;
    toml_syntax::Raw{written, {0, written.size()}, style}.decode_scalar(out, sink);
    check(sink.count == 0 || !style);
    check(out.view() == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace toml_syntax;

    // Once without a quote style and once for each of the four quote styles, on the same bytes.
    for (auto style :
         {std::optional<QuoteStyle>{}, std::optional{QuoteStyle::BasicString},
          std::optional{QuoteStyle::LiteralString}, std::optional{QuoteStyle::MultiLineBasicString},
          std::optional{QuoteStyle::MultiLineLiteralString}}) {
        CountingSink sink;
        DecodedText key;
        Raw{text, {7, 7 + size}, style}.decode_key(key, sink);
        DecodedText scalar;
        // Results of the number parsers are thrown away; here only the absence of a crash is
        // checked.
        const ScalarKind kind = Raw{text, {0, size}, style}.decode_scalar(scalar, sink);
        if (kind.tag == ScalarKind::Tag::Float) (void)parse_float(scalar.view());
        if (kind.tag == ScalarKind::Tag::Integer) (void)parse_integer(scalar.view(), kind.radix());
    }

    // A date-time that parses must format to text that parses back to an equal value; a failed
    // parse must still format its error.
    const auto parsed = toml_dates::Datetime::from_str(text);
    if (const auto* dt = std::get_if<toml_dates::Datetime>(&parsed)) {
        const auto again = toml_dates::Datetime::from_str(dt->fmt());
        check(std::holds_alternative<toml_dates::Datetime>(again) &&
              std::get<toml_dates::Datetime>(again) == *dt);
    } else {
        (void)std::get<toml_dates::DatetimeParseError>(parsed).fmt();
    }

    // The default string style always gets a round trip; a key style may be absent, and then the
    // key round trip is skipped.
    const auto string_style = toml_literals::TomlStringBuilder(text).as_default();
    round_trip(text, string_style.style, toml_literals::to_toml_string(text));
    const auto key_style = toml_literals::TomlKeyBuilder(text).as_default();
    if (key_style) round_trip(text, key_style, toml_literals::to_toml_key(text));

    // Takes the first eight bytes bit for bit as a double, so NaNs, infinities, subnormals and
    // negative zero all occur. Because 0.0 == -0.0, the sign is checked on its own, and NaN is
    // compared by isnan and sign.
    if (size >= sizeof(double)) {
        double x;
        std::memcpy(&x, data, sizeof x);
        const auto back = parse_float(toml_literals::to_toml_value(x));
        check(back.has_value());
        check(std::isnan(x) ? std::isnan(*back) && std::signbit(*back) == std::signbit(x)
                            : *back == x && std::signbit(*back) == std::signbit(x));
    }
    return 0;
}
