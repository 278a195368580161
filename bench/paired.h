// A benchmark that measures a piece of the client against its yardstick in one run: each iteration
// runs both, in turns (the order alternating, so neither always finds the caches the other left),
// and times each with a steady clock. The counters give both medians and the median of the
// per-iteration ratios, which is the figure a goal is stated in: a slow moment of the machine
// slows both halves of a pair alike.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Times one call in microseconds.
template <class F>
double TimeUs(F& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// Runs `measured` and `yardstick` once per iteration, after `before` (untimed: it sets the
// scene of a pair, such as removing what the last pair wrote), each half right after its own
// untimed scene (such as the file of its own that a process-wide current user must name); the
// iteration's time (with UseManualTime) is that of `measured`.
template <class Measured, class Yardstick, class Before, class MeasuredScene, class YardstickScene>
void RunPairedScenes(benchmark::State& state, Measured&& measured, Yardstick&& yardstick, Before&& before,
                     MeasuredScene&& measured_scene, YardstickScene&& yardstick_scene) {
  std::vector<double> ours, bare, ratios;
  for (auto _ : state) {
    before();
    double a = 0, b = 0;
    if (ours.size() % 2 == 0) {
      measured_scene();
      a = TimeUs(measured);
      yardstick_scene();
      b = TimeUs(yardstick);
    } else {
      yardstick_scene();
      b = TimeUs(yardstick);
      measured_scene();
      a = TimeUs(measured);
    }
    ours.push_back(a);
    bare.push_back(b);
    ratios.push_back(b > 0 ? a / b : 0);
    state.SetIterationTime(a / 1e6);
  }
  state.counters["measured_us"] = Median(ours);
  state.counters["yardstick_us"] = Median(bare);
  state.counters["median_pair_ratio"] = Median(ratios);
}

template <class Measured, class Yardstick, class Before>
void RunPaired(benchmark::State& state, Measured&& measured, Yardstick&& yardstick, Before&& before) {
  RunPairedScenes(state, measured, yardstick, before, [] {}, [] {});
}

template <class Measured, class Yardstick>
void RunPaired(benchmark::State& state, Measured&& measured, Yardstick&& yardstick) {
  RunPaired(state, measured, yardstick, [] {});
}

}  // namespace bench
