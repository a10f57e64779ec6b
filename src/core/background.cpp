#include "core/background.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "core/constants.h"
#include "core/utf8.h"

namespace kolvane {

namespace {

int clamp_channel(long long v) { return int(std::clamp<long long>(v, 0, 255)); }

// An optional sign and ASCII digits, nothing else. Values far out of range saturate rather
// than fail, so they clamp like any other out-of-range number.
bool read_whole_number(std::string_view s, long long& out) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return false;
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = std::min<long long>(v * 10 + (c - '0'), 1'000'000);
    }
    out = negative ? -v : v;
    return true;
}

}  // namespace

Rgb fallback_background() {
    Rgb rgb{};
    for (int i = 0; i < 3; ++i) {
        // nearbyint under the default rounding mode sends an exact half to the even neighbour.
        const double v = std::nearbyint(kolvane::VIEWPORT_CLEAR[std::size_t(i)] * 255.0);
        rgb[std::size_t(i)] = int(std::clamp(v, 0.0, 255.0));
    }
    return rgb;
}

Rgb parse_background(const std::optional<std::string>& stored) { return parse_rgb(stored, fallback_background()); }

Rgb parse_rgb(const std::optional<std::string>& stored, const Rgb& fallback) {
    if (!stored || stored->empty()) return fallback;
    std::vector<std::string_view> parts;
    std::string_view rest = *stored;
    while (true) {
        const auto comma = rest.find(',');
        parts.push_back(rest.substr(0, comma));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    Rgb rgb{};
    std::size_t i = 0;
    for (auto part : parts) {
        long long v = 0;
        if (!read_whole_number(trim_unicode_white_space(part), v)) return fallback;
        if (i < 3) rgb[i] = clamp_channel(v);
        ++i;
    }
    if (parts.size() != 3) return fallback;
    return rgb;
}

std::string format_background(const Rgb& rgb) {
    return std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]);
}

Rgb clamp_background(double r, double g, double b) {
    const auto channel = [](double v) {
        if (std::isnan(v)) return 0;  // converting NaN to an integer is undefined
        return int(std::clamp(std::trunc(v), 0.0, 255.0));
    };
    return {channel(r), channel(g), channel(b)};
}

}  // namespace kolvane
