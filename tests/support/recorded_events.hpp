// Sinks that record the events of the liftings (hensel/lift_events.hpp) and of QLIFT
// (lift/qlift_events.hpp), for tests that hold what a call reported against what it should
// have: every call becomes one entry, its name and its whole numbers, "name(a, b, [c, d])";
// the figures (seconds) are kept apart, as the last values reported.
//
// Header only: the sinks derive from the interfaces of the build (lift::par or lift::seq) that
// includes them.
#pragma once

#include "hensel/lift_events.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace lift::test {

// An entry's argument: a number, or a list of them as "[a, b]".
inline std::string entry_argument(long long v) { return std::to_string(v); }
inline std::string entry_argument(std::span<const int> v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i > 0 ? ", " : "") + std::to_string(v[i]);
    return s + "]";
}
inline std::string entry_argument(std::span<const std::int64_t> v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i > 0 ? ", " : "") + std::to_string(v[i]);
    return s + "]";
}

// "name(a, b)".
template <class... T>
std::string entry(const char* name, const T&... v) {
    std::string s = std::string(name) + "(";
    bool first = true;
    ((s += (first ? "" : ", ") + entry_argument(v), first = false), ...);
    return s + ")";
}

// Records the events of LiftEvents; Sink is LiftEvents or an interface derived from it.
template <class Sink = LiftEvents>
class Recording : public Sink {
public:
    std::vector<std::string> events;

    void primitive_element(std::int64_t p, std::int64_t g) override { add("primitive_element", p, g); }
    void hensel1_degrees_differ() override { add("hensel1_degrees_differ"); }
    void hensel1_leading_coefficient_y() override { add("hensel1_leading_coefficient_y"); }
    void hensel1_common_factor() override { add("hensel1_common_factor"); }
    void hensel1_not_ended(int dy) override { add("hensel1_not_ended", dy); }
    void hensel1_sum_above_dx() override { add("hensel1_sum_above_dx"); }
    void diosol_degrees_wrong(int dA, int dB, int dE, int dS) override { add("diosol_degrees_wrong", dA, dB, dE, dS); }
    void diosol_division_failed() override { add("diosol_division_failed"); }
    void hensel2_slot_tables_too_small(int dx, int dy, int dz) override {
        add("hensel2_slot_tables_too_small", dx, dy, dz);
    }
    void hensel2_interpolation_incomplete(int images) override { add("hensel2_interpolation_incomplete", images); }
    void hensel2_no_point_left(int image) override { add("hensel2_no_point_left", image); }
    void hensel2_failure_limit(int failures) override { add("hensel2_failure_limit", failures); }

protected:
    template <class... T>
    void add(const char* name, const T&... v) {
        events.push_back(entry(name, widen(v)...));
    }

private:
    template <class T>
    static auto widen(const T& v) {
        if constexpr (std::is_integral_v<T>)
            return static_cast<long long>(v);
        else
            return v;
    }
};

// The entries report_lift1 makes of r.
inline std::vector<std::string> lift1_entries(const Lift1Result& r) {
    Recording<> rec;
    report_lift1(r, rec);
    return rec.events;
}

// The entry of a failed solve, as a failed lifting reports it; "" for a solve that succeeded.
inline std::string diosol_entry(const DiosolResult& r) {
    Lift1Result l;
    l.end = r.solved() ? Lift1End::kLifted : Lift1End::kSolveFailed;
    l.solve = r;
    const auto e = lift1_entries(l);
    return e.empty() ? "" : e.front();
}

}  // namespace lift::test
